// Page: items, ownership, history and picture layout (see Page.h).
#include "Page.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "CanvasGeometry.h"
#include "CurveItem.h"
#include "ImageItem.h"

namespace inkboard {

// Null gives false. typeid of the dereferenced item gives its dynamic type, so an object of a
// class derived from CurveItem does not count as a CurveItem.
bool isExactly(const GraphicsItem* item, const std::type_info& type) { return item && typeid(*item) == type; }

Page::Page() = default;

Page::~Page() = default;

// Inserted after every owner whose id is not greater. With ids in rising order the insertion point
// is the end and nothing shifts; equal ids keep their arrival order.
void Page::own(std::unique_ptr<GraphicsItem> item)
{
    const int id = item->id();
    auto at = std::upper_bound(owners_.begin(), owners_.end(), id,
                               [](int key, const std::unique_ptr<GraphicsItem>& o) { return key < o->id(); });
    owners_.insert(at, std::move(item));
}

GraphicsItem* Page::addItem(std::unique_ptr<GraphicsItem> item)
{
    if (!item) return nullptr;
    GraphicsItem* raw = item.get();
    // The item is owned before the list sees it. The list holds only the raw pointer, which stays
    // valid for as long as the page holds the owner.
    own(std::move(item));
    history_.append(items_, raw);
    // A transient item is recorded as a pending edit without a snapshot; the next snapshot, undo
    // or redo settles it.
    if (!raw->isTransient()) snapshot();
    return raw;
}

void Page::removeItem(int id)
{
    auto it = std::find_if(items_.begin(), items_.end(), [id](GraphicsItem* i) { return i->id() == id; });
    if (it == items_.end()) return;
    const bool transient = (*it)->isTransient();
    // The item leaves the list but not owners_, so undoing the erase can put the same pointer
    // back.
    history_.erase(items_, static_cast<std::size_t>(it - items_.begin()));
    if (!transient) snapshot();
}

void Page::snapshot() { history_.snapshot(); }

void Page::clear()
{
    // The early return avoids a snapshot that would add an undo step changing nothing.
    if (items_.empty()) return;
    history_.clear(items_);
    snapshot();
}

void Page::undo() { history_.undo(items_); }

void Page::redo() { history_.redo(items_); }

CurveItem* Page::fadingCurve() const
{
    for (GraphicsItem* item : items_) {
        // Only the stroke still fading is transient; a fading-pen stroke read
        // from a document is a permanent one and must not be ended with it.
        if (!isExactly(item, typeid(CurveItem)) || !item->isAlive() || !item->isTransient()) continue;
        auto* curve = static_cast<CurveItem*>(item);
        // Among exact CurveItems that are alive and transient, only one of kind kPenFading is
        // returned; the first in drawing order wins.
        if (curve->kind() == kPenFading) return curve;
    }
    return nullptr;
}

void Page::setFadingAlpha(int alpha)
{
    if (CurveItem* curve = fadingCurve()) curve->setAlpha(alpha);
}

std::vector<ImageItem*> Page::imageItems() const
{
    std::vector<ImageItem*> out;
    for (GraphicsItem* item : items_) {
        if (isExactly(item, typeid(ImageItem))) out.push_back(static_cast<ImageItem*>(item));
    }
    return out;
}

ImageItem* Page::addImage(std::unique_ptr<ImageItem> image, const CanvasGeometry& canvas)
{
    if (!image) return nullptr;
    // The layout covers the pictures already in the list plus the new one, which takes the last
    // cell.
    std::vector<ImageItem*> pictures = imageItems();
    pictures.push_back(image.get());
    const int n = static_cast<int>(pictures.size());
    int columns = 1;
    while (columns * columns < n) ++columns;
    const int rows = (n + columns - 1) / columns;
    const int cw = canvas.clientWidth();
    const int ch = canvas.clientHeight();
    // 32-pixel gaps; 32-pixel margins left, right and above, 96 below in all.
    const int cellW = (cw - (columns - 1) * 32 - 64) / columns;
    const int cellH = (ch - (rows + 3) * 32) / rows;
    for (int i = 0; i < n; ++i) {
        const int col = i % columns;
        const int row = i / columns;
        // Cells are placed relative to the canvas centre: in that example the cell at column 0,
        // row 0 starts at 32 - 500 = -468 and 32 - 400 = -368.
        const RectF cell{static_cast<float>(col * (cellW + 32) + 32 - cw / 2),
                         static_cast<float>(row * (cellH + 32) + 32 - ch / 2), static_cast<float>(cellW),
                         static_cast<float>(cellH)};
        // fitInto may enlarge, so every earlier picture is resized to its new cell each time a
        // picture is added.
        pictures[static_cast<std::size_t>(i)]->fitInto(cell);
    }
    ImageItem* raw = image.get();
    own(std::move(image));
    history_.append(items_, raw);
    if (!raw->isTransient()) snapshot();
    // Every other item, other pictures included, loses its selection.
    for (GraphicsItem* item : items_) item->setSelected(item == raw);
    return raw;
}

int Page::zoomBy(float factor)
{
    // Only the first selected exact ImageItem in drawing order is scaled, and no snapshot is
    // taken, so a zoom is not an undo step.
    for (GraphicsItem* item : items_) {
        if (item->isSelected() && isExactly(item, typeid(ImageItem))) {
            static_cast<ImageItem*>(item)->scaleBy(factor);
            return item->id();
        }
    }
    return -1;
}

int Page::zoomIn() { return zoomBy(1.1f); }

int Page::zoomOut() { return zoomBy(0.9f); }

void Page::deselectAll()
{
    for (GraphicsItem* item : items_) item->setSelected(false);
}

}  // namespace inkboard
