// What the toolbar and the pen and shape panes need of the board: its pages
// and their history, the canvas's tool mode and drawing settings, the other
// panes, and the library's stamp and texture pictures. The main window gives
// the real board; tests give a recording one.
#pragma once

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <vector>

namespace inkboard {

class Picture;

enum class PaneKind { pen, shape, text, fileMenu };

// What the pen pane hands to the canvas, all four together.
struct PenChoice {
    int kind = 0;
    std::uint32_t color = 0xFF000000;  // ARGB
    float width = 6.0f;
    const Picture* picture = nullptr;  // one of the stamp or texture pictures, or none
    bool operator==(const PenChoice&) const = default;
};

struct ShapeChoice {
    int kind = 0;
    std::uint32_t color = 0xFF000000;
    float width = 6.0f;
    bool operator==(const ShapeChoice&) const = default;
};

class PaneBoard {
public:
    virtual ~PaneBoard() = default;

    // Position of the canvas's page in the page list, -1 when it is not there.
    virtual int currentPageIndex() const = 0;
    virtual int pageCount() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;

    // The canvas changes its mode with a redraw and reports the change later,
    // by a posted message.
    virtual void setToolMode(int mode) = 0;
    // The page action, then the canvas redrawn.
    virtual void clearPage() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    // A new empty page right after the current one, shown.
    virtual void newPage() = 0;
    virtual void previousPage() = 0;
    virtual void nextPage() = 0;
    // screenPoint: where the pane's bottom edge centre goes.
    virtual void togglePane(PaneKind pane, QPoint screenPoint) = 0;
    virtual void hidePanes() = 0;
    virtual void togglePageStrip() = 0;
    virtual void captureRegion() = 0;

    virtual void setPen(const PenChoice& pen) = 0;
    virtual void setShape(const ShapeChoice& shape) = 0;
    // The library's stamp and texture pictures, and how a pane button shows one.
    virtual std::vector<const Picture*> stampImages() const = 0;
    virtual std::vector<const Picture*> textureImages() const = 0;
    virtual const QImage* pictureImage(const Picture* picture) const = 0;
};

}  // namespace inkboard
