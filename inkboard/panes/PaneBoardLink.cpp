// PaneBoardLink: the panes' view of the board (see PaneBoardLink.h).
#include "PaneBoardLink.h"

#include "PainterMainWnd.h"
#include "PaneBrush.h"
#include "PaneFont.h"
#include "PaneMenu.h"
#include "PaneShape.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/Page.h"
#include "platform/Messages.h"
#include "view/GraphicsView.h"
#include "view/QtPicture.h"

namespace inkboard {

namespace {

// Copies one of the library's fixed-size picture arrays into a vector in the same order; the
// pictures themselves stay shared, only the pointers are copied.
template <std::size_t N>
std::vector<const Picture*> listOf(const std::array<const Picture*, N>& pictures)
{
    return std::vector<const Picture*>(pictures.begin(), pictures.end());
}

}  // namespace

// Forwards to the main window, which looks for the canvas's page in its page list and gives -1
// when it is not there.
int PaneBoardLink::currentPageIndex() const { return board_.currentPageIndex(); }

int PaneBoardLink::pageCount() const { return static_cast<int>(board_.pages().size()); }

// False when the canvas shows no page; otherwise the answer comes from that page's own history, as
// with canRedo below.
bool PaneBoardLink::canUndo() const
{
    const Page* page = board_.canvas()->page();
    return page && page->canUndo();
}

bool PaneBoardLink::canRedo() const
{
    const Page* page = board_.canvas()->page();
    return page && page->canRedo();
}

void PaneBoardLink::setToolMode(int mode) { board_.canvas()->setMode(mode, true); }

// The edit runs only when the canvas has a page, but the back buffer is redrawn and the canvas
// updated either way.
template <typename Edit>
void PaneBoardLink::editPage(Edit edit)
{
    GraphicsView* canvas = board_.canvas();
    if (Page* page = canvas->page()) edit(*page);
    canvas->redrawBackBuffer();
    canvas->update();
}

void PaneBoardLink::clearPage()
{
    editPage([](Page& page) { page.clear(); });
}

void PaneBoardLink::undo()
{
    editPage([](Page& page) { page.undo(); });
}

void PaneBoardLink::redo()
{
    editPage([](Page& page) { page.redo(); });
}

// insertPageAfterCurrent adds the page without showing it, so the link puts it on the canvas
// itself.
void PaneBoardLink::newPage() { board_.canvas()->setPage(board_.insertPageAfterCurrent()); }

void PaneBoardLink::previousPage() { board_.previousPage(); }

void PaneBoardLink::nextPage() { board_.nextPage(); }

void PaneBoardLink::togglePane(PaneKind pane, QPoint at)
{
    // Indexed by the PaneKind value, so this order has to follow the enum's order: pen, shape,
    // text, fileMenu.
    PopupPane* panes[] = {board_.penPane(), board_.shapePane(), board_.textPane(), board_.fileMenu()};
    board_.togglePane(panes[static_cast<int>(pane)], at.x(), at.y());
}

void PaneBoardLink::hidePanes() { board_.hidePanes(); }

void PaneBoardLink::togglePageStrip() { board_.togglePageStrip(); }

// Posted rather than called: the capture begins when the window takes WM_CAPTURE_REGION from its
// queue, after the current pane event has returned.
void PaneBoardLink::captureRegion() { plat::postMessage(board_.id(), WM_CAPTURE_REGION, 0, 0); }

void PaneBoardLink::setPen(const PenChoice& pen)
{
    board_.canvas()->setPen(pen.kind, pen.color, pen.width, pen.picture);
}

void PaneBoardLink::setShape(const ShapeChoice& shape)
{
    board_.canvas()->setShape(shape.kind, shape.color, shape.width);
}

std::vector<const Picture*> PaneBoardLink::stampImages() const { return listOf(sharedPictures().stampImages); }

std::vector<const Picture*> PaneBoardLink::textureImages() const { return listOf(sharedPictures().textureImages); }

// Every picture of the library's lists is a QtPicture (CInkboardApp).
const QImage* PaneBoardLink::pictureImage(const Picture* picture) const
{
    // Null gives null. The static cast depends on every picture from the library's lists being a
    // QtPicture, and the pointer returned points into that picture.
    return picture ? &static_cast<const QtPicture*>(picture)->image() : nullptr;
}

}  // namespace inkboard
