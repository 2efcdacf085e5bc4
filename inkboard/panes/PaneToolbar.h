// The bar of fifteen picture buttons along the bottom of the whiteboard: the
// canvas tools, page editing, region capture, the file menu and page
// navigation with the page number. A second click on the chosen pen, shape or
// text tool opens its pane above the button. Unlike the pop-up panes it stays
// up when it loses the focus.
#pragma once

#include <QSize>
#include <array>
#include <memory>
#include <vector>

#include "FakeButton.h"
#include "PaneBoard.h"
#include "PaneWnd.h"

namespace inkboard {

class PaneToolbar : public PaneWnd {
    Q_OBJECT
public:
    enum Button {
        eraser, clearPage, undo, redo, select, pen, shape, text, pan, capture, newPage,
        previousPage, fileMenu, pageNumber, nextPage, buttonCount
    };

    PaneToolbar(QWidget* parent, PaneBoard& board, PaneClock clock = {});
    ~PaneToolbar() override;

    // The background picture's size; the board sizes the bar from it.
    QSize backgroundSize() const;
    // Enables previous, next, undo and redo from the board's state; no redraw.
    void updateStates();
    // Checks the button of that tool mode (select for any other value), then redraws.
    void highlightMode(int mode);
    // Buttons get their places for a bar of cx by cy.
    void layout(int cx, int cy);

    FakeButton& button(Button b) { return *buttons_[b]; }
    bool undoEnabled() const { return buttons_[undo]->enabled; }
    bool redoEnabled() const { return buttons_[redo]->enabled; }
    bool previousEnabled() const { return buttons_[previousPage]->enabled; }
    bool nextEnabled() const { return buttons_[nextPage]->enabled; }
    const std::vector<FakeButton*>& buttonList() const { return list_; }

protected:
    void paintContent(QPainter& g, const QRect& client) override;
    void onLButtonDown(int x, int y) override;
    void onLButtonUp(int x, int y) override;
    void onMouseMove(int x, int y) override;
    void onFocusLost() override {}
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void onClick(const FakeButton* clicked);
    void chooseToolWithPane(int mode, PaneKind pane, Button b);
    QPoint abovePoint(Button b) const;
    void drawPageNumber(QPainter& g);

    PaneBoard& board_;
    std::unique_ptr<QImage> background_;
    std::array<std::unique_ptr<FakeButton>, buttonCount> buttons_;
    std::vector<FakeButton*> list_;  // drawing and mouse order
    bool initialised_ = false;
};

}  // namespace inkboard
