// Shape creation from a drag (see ShapeBuilder.h).
#include "ShapeBuilder.h"

#include <algorithm>
#include <cmath>

#include "Graphics.h"
#include "ShapeItem.h"
#include "ShapeItem3.h"

namespace inkboard {

namespace {

// The angles of the star and the pentagon, from the radian values the board has always used.
const double c36 = std::cos(0.62831852), s36 = std::sin(0.62831852);
const double c72 = std::cos(1.25663704), s72 = std::sin(1.25663704);
const double c18 = std::cos(0.31415926), s18 = std::sin(0.31415926);

// Narrows the double trigonometry to the float fields of PointF.
float f(double v) { return static_cast<float>(v); }

// Subtracts the box centre from each point, giving the centre-relative points ShapeGeometry holds.
// For example, with a box {0, 0, 10, 20} the centre is (5, 10), so the point (0, 20) becomes (-5,
// 10).
std::vector<PointF> relativeTo(const std::vector<PointF>& pagePoints, const RectF& box)
{
    const PointF c = box.center();
    std::vector<PointF> out;
    out.reserve(pagePoints.size());
    for (PointF p : pagePoints) out.push_back(p - c);
    return out;
}

// The four corners of a w by h box centred on (0, 0), in order around it, so that drawPolygon
// joins them into its outline.
std::vector<PointF> corners(float w, float h) { return {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}; }

// Ten points that alternate between the outer radius R (half the box width) and the inner radius
// r, starting straight above the centre. Outer points have even indices and inner points odd ones.
// The box is square, so its height is never consulted.
std::vector<PointF> starPoints(const RectF& box)
{
    const PointF c = box.center();
    const double R = box.width / 2.0;
    // The inner radius depends on R alone, so every star keeps the same proportions whatever its
    // size.
    const double r = R / (std::tan(1.25663704) * s36 + c36);
    return {{c.x, f(c.y - R)},
            {f(c.x + r * s36), f(c.y - r * c36)},
            {f(c.x + R * c18), f(c.y - R * s18)},
            {f(c.x + r * s72), f(c.y + r * c72)},
            {f(c.x + R * s36), f(c.y + R * c36)},
            {c.x, f(c.y + r)},
            {f(c.x - R * s36), f(c.y + R * c36)},
            {f(c.x - r * s72), f(c.y + r * c72)},
            {f(c.x - R * c18), f(c.y - R * s18)},
            {f(c.x - r * s36), f(c.y - r * c36)}};
}

}  // namespace

// Both points are first made relative to origin. The drag rectangle is then normalised, so the
// drag direction does not matter: press (50, 40) and release (10, 100) give {10, 40, 40, 60}.
ShapeGeometry shapeGeometry(int kind, PointF A, PointF B, PointF C, PointF origin)
{
    const PointF a = A - origin;
    const PointF b = B - origin;
    const float W = std::fabs(b.x - a.x);
    const float H = std::fabs(b.y - a.y);
    const RectF drag{std::min(a.x, b.x), std::min(a.y, b.y), W, H};
    // Anchored shapes start at the press point and grow toward the pointer.
    auto x0 = [&](float side) { return C.x > A.x ? A.x - origin.x : A.x - side - origin.x; };
    // The side of the press point is decided by current, not by the release point. For example,
    // with press x 100, current x 60 and side 40, the box spans 60 to 100.
    auto y0 = [&](float side) { return C.y > A.y ? A.y - origin.y : A.y - side - origin.y; };
    // The square kinds take the larger side, so a 30 by 50 drag gives a 50 by 50 box.
    const float S = std::max(W, H);
    const RectF square{x0(S), y0(S), S, S};

    ShapeGeometry g;
    switch (kind) {
    case kShapeSquare:
    case kShapeCircle:
        g.box = square;
        g.points = corners(S, S);
        break;
    case kShapeRectangle:
    case kShapeEllipse:
        g.box = drag;
        g.points = corners(W, H);
        break;
    case kShapeIsosceles:
        g.box = drag;
        // The apex sits midway along the press row and the base lies along the release row, so
        // dragging upward turns the triangle upside down.
        g.points = relativeTo({{a.x, b.y}, {(a.x + b.x) / 2, a.y}, {b.x, b.y}}, drag);
        break;
    case kShapeRightTriangle:
        g.box = drag;
        // The right angle is at the press column on the release row.
        g.points = relativeTo({a, b, {a.x, b.y}}, drag);
        break;
    case kShapeStar:
        g.box = square;
        g.points = relativeTo(starPoints(square), square);
        break;
    case kShapeHexagon: {
        // The height follows from the width alone, so the hexagon is regular and the drag's height
        // is ignored. A width of 100 gives a height of about 86.6.
        const float h = f(W * std::sqrt(3.0) / 2);
        g.box = {x0(W), y0(h), W, h};
        const float x = g.box.x, y = g.box.y;
        g.points = relativeTo({{x + W / 4, y}, {x + 3 * W / 4, y}, {x + W, y + h / 2}, {x + 3 * W / 4, y + h},
                               {x + W / 4, y + h}, {x, y + h / 2}},
                              g.box);
        break;
    }
    case kShapePentagon: {
        // As with the hexagon, only the drag width sets the pentagon's size; H is unused.
        const float h = f(W * (c36 + 1) / (2 * s72));
        g.box = {x0(W), y0(h), W, h};
        const float x = g.box.x, y = g.box.y;
        const double k = s36 / (2 * s72);
        const float top = f(h * (1 - c72) / (1 + c36));
        g.points = relativeTo({{x + W / 2, y}, {x + W, y + top}, {f(x + W * (0.5 + k)), y + h},
                               {f(x + W * (0.5 - k)), y + h}, {x, y + top}},
                              g.box);
        break;
    }
    case kShapeCube:
    case kShapePyramid:
        // The solids keep no points: ShapeItem3 draws them from the box alone.
        g.box = drag;
        break;
    default:  // the five lines
        g.box = drag;
        // The two ends keep their press and release order, so the direction of an arrow follows
        // the drag.
        g.points = relativeTo({a, b}, drag);
        break;
    }
    return g;
}

std::unique_ptr<GraphicsItem> buildShape(int kind, std::uint32_t argb, float width, PointF press, PointF release,
                                         PointF current, PointF origin, const CanvasGeometry* canvas)
{
    if (kind < 0 || kind >= kShapeKindCount) return nullptr;
    const float W = std::fabs(release.x - press.x);
    const float H = std::fabs(release.y - press.y);
    // A drag is refused only when both sides are short. A 10 by 40 drag still makes a shape.
    if (W < kMinShapeDrag && H < kMinShapeDrag) return nullptr;
    ShapeGeometry g = shapeGeometry(kind, press, release, current, origin);
    if (isSolidShape(kind)) {
        auto solid = std::make_unique<ShapeItem3>(g.box, canvas);
        solid->setStyle(kind, argb, width);
        return solid;
    }
    auto shape = std::make_unique<ShapeItem>(g.box, canvas);
    shape->setStyle(kind, argb, width);
    // The points are already relative to the box centre, so they are stored as they are; setPoints
    // would subtract the centre a second time.
    shape->setLocalPoints(std::move(g.points));
    return shape;
}

void drawShapeRubberBand(Graphics& g, int kind, std::uint32_t argb, float width, PointF press, PointF current)
{
    if (kind < 0 || kind >= kShapeKindCount) return;
    // current stands for both the release point and the last position. A zero origin keeps
    // everything in client coordinates.
    const ShapeGeometry geometry = shapeGeometry(kind, press, current, current, {0, 0});
    const PointF c = geometry.box.center();
    const RectF local{-geometry.box.width / 2, -geometry.box.height / 2, geometry.box.width, geometry.box.height};
    g.save();
    // The points are relative to the centre, so the frame is moved there and the box is redrawn
    // centred on (0, 0). save and restore keep this translation out of later drawing.
    g.translate(c.x, c.y);
    if (isSolidShape(kind))
        ShapeItem3::drawSolid(g, kind, argb, width, local);
    else
        ShapeItem::drawOutline(g, kind, argb, width, geometry.points, local);
    g.restore();
}

}  // namespace inkboard
