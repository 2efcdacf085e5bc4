// Shape creation from a drag: the box and outline of each of the sixteen
// shape kinds from the press point, the release point and the last pointer
// position, and the smallest drag that makes a shape. The canvas draws its
// rubber band from the same geometry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Geometry.h"

namespace inkboard {

class CanvasGeometry;
class GraphicsItem;
class Graphics;

constexpr float kMinShapeDrag = 16.0f;

struct ShapeGeometry {
    RectF box;                  // in page coordinates (client ones for a rubber band)
    std::vector<PointF> points;  // relative to the box centre
};

// press and release in client pixels; current = the last pointer position
// while the button was down, which decides where square-like shapes grow.
ShapeGeometry shapeGeometry(int kind, PointF press, PointF release, PointF current, PointF origin);

// The item a drag makes, or null when the drag is below 16 x 16.
std::unique_ptr<GraphicsItem> buildShape(int kind, std::uint32_t argb, float width, PointF press, PointF release,
                                         PointF current, PointF origin, const CanvasGeometry* canvas);

// The rubber band of a drag in progress, in client coordinates, with the
// graphics' transform at the client's top-left.
void drawShapeRubberBand(Graphics& g, int kind, std::uint32_t argb, float width, PointF press, PointF current);

}  // namespace inkboard
