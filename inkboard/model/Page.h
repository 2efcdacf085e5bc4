// Page: one whiteboard page: its items in drawing order, the undo and redo
// history, and every item ever added (the page owns them until it goes,
// since the history may bring any of them back). Also the page-level
// operations on pictures: the grid layout of a new picture and zoom.
#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include "PageHistory.h"

class TiXmlElement;

namespace inkboard {

class CanvasGeometry;
class DocumentReader;
class DocumentWriter;
class CurveItem;
class GraphicsItem;
class ImageItem;

class Page {
public:
    Page();
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Appends; a snapshot follows unless the item is transient.
    GraphicsItem* addItem(std::unique_ptr<GraphicsItem> item);
    // Removes the first item with that id from the list (it stays owned); a
    // snapshot follows unless it was transient. Unknown ids do nothing.
    void removeItem(int id);
    void snapshot();
    void clear();  // an empty page stays as it is
    void undo();
    void redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }

    // The first alive fading stroke in the list, or null.
    CurveItem* fadingCurve() const;
    void setFadingAlpha(int alpha);

    // Appends the picture and lays out every picture of the page in a grid
    // over the canvas's client area; only the new one ends selected.
    ImageItem* addImage(std::unique_ptr<ImageItem> image, const CanvasGeometry& canvas);
    // The first selected picture grows by 1.1 / shrinks by 0.9; its id, or -1.
    int zoomIn();
    int zoomOut();
    std::vector<ImageItem*> imageItems() const;

    // The page's element of the page file: its alive items in drawing order,
    // and reading them back, each added with its own snapshot (BoardDocument.h).
    bool saveXml(TiXmlElement& element, DocumentWriter& writer) const;
    void loadXml(const TiXmlElement& element, const DocumentReader& reader);

    const std::vector<GraphicsItem*>& items() const { return items_; }
    std::size_t ownedCount() const { return owners_.size(); }
    int undoIndex() const { return history_.undoIndex(); }
    int snapshotCount() const { return history_.snapshotCount(); }
    void deselectAll();

private:
    int zoomBy(float factor);
    void own(std::unique_ptr<GraphicsItem> item);

    std::vector<GraphicsItem*> items_;
    PageHistory history_;
    // Ordered by id; items are nearly always added in the order they were made.
    std::vector<std::unique_ptr<GraphicsItem>> owners_;
};

// Exactly of that class, not of a class derived from it.
bool isExactly(const GraphicsItem* item, const std::type_info& type);

}  // namespace inkboard
