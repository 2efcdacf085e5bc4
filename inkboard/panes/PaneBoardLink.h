// PaneBoardLink: the board as the toolbar and the pen and shape panes see it,
// over the main window, its canvas and the library's shared pictures.
#pragma once

#include "PaneBoard.h"

namespace inkboard {

class PainterMainWnd;

class PaneBoardLink : public PaneBoard {
public:
    explicit PaneBoardLink(PainterMainWnd& board) : board_(board) {}

    int currentPageIndex() const override;
    int pageCount() const override;
    bool canUndo() const override;
    bool canRedo() const override;
    void setToolMode(int mode) override;
    void clearPage() override;
    void undo() override;
    void redo() override;
    void newPage() override;
    void previousPage() override;
    void nextPage() override;
    void togglePane(PaneKind pane, QPoint screenPoint) override;
    void hidePanes() override;
    void togglePageStrip() override;
    void captureRegion() override;
    void setPen(const PenChoice& pen) override;
    void setShape(const ShapeChoice& shape) override;
    std::vector<const Picture*> stampImages() const override;
    std::vector<const Picture*> textureImages() const override;
    const QImage* pictureImage(const Picture* picture) const override;

private:
    // A page edit of the toolbar, then the canvas redrawn.
    template <typename Edit>
    void editPage(Edit edit);

    PainterMainWnd& board_;
};

}  // namespace inkboard
