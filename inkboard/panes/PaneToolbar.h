// PaneToolbar: the bar along the bottom edge of the whiteboard with the
// canvas tools, page editing, capture, the file menu and page navigation.
// For now it keeps the board's hooks: the enable states of undo, redo and
// the page steps, the highlighted tool, and the background picture's size
// that the board's layout follows; its buttons come with the panes.
#pragma once

#include <QSize>
#include <QWidget>
#include <cstdint>

namespace inkboard {

class PainterMainWnd;

class PaneToolbar : public QWidget {
public:
    explicit PaneToolbar(PainterMainWnd& board);

    // The toolbar's own show and hide.
    void show(bool show);
    // The background picture's size (1364 x 90 until the picture exists).
    QSize backgroundSize() const { return background_; }
    // Recomputes which of undo, redo, previous and next page can be used.
    void updateStates();
    // Marks the button of the canvas's tool mode.
    void highlightMode(int mode);
    void redraw() { update(); }

    bool undoEnabled() const { return undo_; }
    bool redoEnabled() const { return redo_; }
    bool previousEnabled() const { return previous_; }
    bool nextEnabled() const { return next_; }
    int highlightedMode() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    PainterMainWnd& board_;
    QSize background_{1364, 90};
    bool undo_ = false;
    bool redo_ = false;
    bool previous_ = false;
    bool next_ = false;
    int highlighted_ = 1;  // the canvas starts with the pen
};

}  // namespace inkboard
