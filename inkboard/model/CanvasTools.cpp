// What the canvas's tools do to a page (see CanvasTools.h).
#include "CanvasTools.h"

#include "Graphics.h"
#include "GraphicsItem.h"
#include "Page.h"

namespace inkboard {

// Transient and selected items form the top layer.
bool isTopLayer(const GraphicsItem& item) { return item.isTransient() || item.isSelected(); }

void drawLayer(Graphics& g, const Page& page, PointF origin, bool topLayer)
{
    for (GraphicsItem* item : page.items()) {
        if (isTopLayer(*item) != topLayer) continue;
        // The transform is reset for each item, so frames never accumulate; after origin and
        // centre the item draws around (0, 0) of its own frame.
        g.resetTransform();
        g.translate(origin.x, origin.y);
        g.translate(item->center().x, item->center().y);
        g.rotate(item->rotation());
        item->draw(g);
    }
}

void selectPress(Page& page, PointF point)
{
    // The list is copied: a press never changes it, but a kind's press must
    // not be able to invalidate the walk either.
    const std::vector<GraphicsItem*> items = page.items();
    GraphicsItem* hit = nullptr;
    // The walk runs from the end of the list, so the topmost item is tried first; once an item is
    // hit, every item below it is deselected without receiving the press.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        GraphicsItem* item = *it;
        if (hit) {
            item->setSelected(false);
            continue;
        }
        const PointF local = item->toLocal(point);
        if (item->isSelected() && item->hitTest(local, point) != kHitNone) {
            item->onMouseDown(local, point);
            hit = item;
        }
    }
    // The second pass runs only when no selected item took the press, and each item's onMouseDown
    // decides whether it selects itself.
    if (hit) return;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        GraphicsItem* item = *it;
        if (hit) {
            item->setSelected(false);
            continue;
        }
        item->onMouseDown(item->toLocal(point), point);
        if (item->isSelected()) hit = item;
    }
}

void selectMove(Page& page, PointF point, unsigned keyFlags)
{
    for (GraphicsItem* item : page.items()) item->onMouseMove(item->toLocal(point), point, keyFlags);
}

void selectRelease(Page& page, PointF point)
{
    for (GraphicsItem* item : page.items()) item->onMouseUp(item->toLocal(point), point);
}

int eraserPress(Page& page, PointF point)
{
    // The list is copied because removeItem changes the page's list.
    const std::vector<GraphicsItem*> items = page.items();
    int erased = -1;
    // Every item gets the press, topmost first. The last one that ends selected, which is the
    // lowest in the list, gives the id; with items 4, 7 and 9 in list order and 7 and 9 hit, 7 is
    // removed.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        GraphicsItem* item = *it;
        item->onMouseDown(item->toLocal(point), point);
        if (item->isSelected()) {
            erased = item->id();
            item->setSelected(false);
        }
    }
    if (erased >= 0) page.removeItem(erased);
    return erased;
}

GraphicsItem* firstSelected(const Page& page)
{
    // List order, so the lowest selected item is returned.
    for (GraphicsItem* item : page.items()) {
        if (item->isSelected()) return item;
    }
    return nullptr;
}

}  // namespace inkboard
