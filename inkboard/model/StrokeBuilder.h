// Pen strokes while they are drawn: the points a pointer move adds (the
// stamp pen spaces its pictures), and the stroke a release makes, or none
// when it has too few points or too small a box.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Geometry.h"

namespace inkboard {

class CanvasGeometry;
class CurveItem;
class Picture;

constexpr float kStampSpacing = 1.2f;  // stamps stand 1.2 picture widths apart
constexpr float kMinStrokeBox = 8.0f;

// A stamp picture without width counts as none: nothing could space it.
bool spacesStamps(int penKind, const Picture* picture);

// Adds the point of a pointer move (client pixels) to a stroke being drawn.
void appendPenPoint(std::vector<PointF>& points, PointF to, int penKind, const Picture* picture);

// The stroke a pen release makes from the points in client pixels, or null.
std::unique_ptr<CurveItem> buildStroke(const std::vector<PointF>& clientPoints, PointF origin, int penKind,
                                       std::uint32_t argb, float width, const Picture* picture,
                                       const CanvasGeometry* canvas);

}  // namespace inkboard
