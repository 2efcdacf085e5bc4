// What the canvas's tools do to a page, apart from any window: drawing one
// layer of it, the two passes of a select press, the drag of the selection,
// and the eraser's press.
#pragma once

#include "Geometry.h"

namespace inkboard {

class Graphics;
class GraphicsItem;
class Page;

// Selected and transient items form the top layer, drawn over the back buffer.
bool isTopLayer(const GraphicsItem& item);

// Draws the items of one layer, first to last, each in its own frame:
// translated by origin and its centre, turned by its rotation.
void drawLayer(Graphics& g, const Page& page, PointF origin, bool topLayer);

// A select press at a page point: an already selected item under the point
// keeps the drag; otherwise the topmost item that accepts the press is
// selected. Every other item ends deselected.
void selectPress(Page& page, PointF point);
void selectMove(Page& page, PointF point, unsigned keyFlags);
void selectRelease(Page& page, PointF point);

// Removes the lowest item the press hits; its id, or -1 when none.
int eraserPress(Page& page, PointF point);

// The first selected item of the list, or null.
GraphicsItem* firstSelected(const Page& page);

}  // namespace inkboard
