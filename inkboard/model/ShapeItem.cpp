// ShapeItem: drawing, press rule and rescaling of a plane shape (see ShapeItem.h).
#include "ShapeItem.h"

#include "CurveItem.h"
#include "Graphics.h"

namespace inkboard {

// Relies on the five line kinds being numbered consecutively from kShapeLine to kShapeHatchedLine.
bool isLineShape(int kind) { return kind >= kShapeLine && kind <= kShapeHatchedLine; }
bool isSolidShape(int kind) { return kind == kShapeCube || kind == kShapePyramid; }

namespace {

bool isEllipse(int kind) { return kind == kShapeCircle || kind == kShapeEllipse; }

// Line ends and dash ends of the five line kinds.
PenStyle linePen(int kind, std::uint32_t argb, float width)
{
    // The default branch gives the hatched line a hatch and leaves its caps at the PenStyle
    // defaults.
    PenStyle pen;
    pen.argb = argb;
    pen.width = width;
    switch (kind) {
    case kShapeLine:
        pen.startCap = pen.endCap = LineCap::round;
        pen.roundDashCap = true;
        break;
    case kShapeArrow:
        pen.startCap = LineCap::round;
        pen.endCap = LineCap::arrowAnchor;
        pen.roundDashCap = true;
        break;
    case kShapeDashedLine:
        pen.startCap = pen.endCap = LineCap::round;
        pen.dash = DashStyle::dash;
        break;
    case kShapeAnchoredLine:
        pen.startCap = pen.endCap = LineCap::roundAnchor;
        break;
    default:
        pen.hatch = true;
        break;
    }
    return pen;
}

}  // namespace

ShapeItem::ShapeItem(const RectF& box, const CanvasGeometry* canvas) : GraphicsItem(box, canvas) {}

void ShapeItem::setPoints(const std::vector<PointF>& pagePoints)
{
    points_.clear();
    points_.reserve(pagePoints.size());
    // Subtracts the current centre, so the result depends on the box the item already has.
    for (PointF p : pagePoints) points_.push_back(p - center());
}

void ShapeItem::setStyle(int kind, std::uint32_t argb, float width)
{
    kind_ = kind;
    colour_ = argb;
    penWidth_ = width;
}

void ShapeItem::drawOutline(Graphics& g, int kind, std::uint32_t argb, float width,
                            const std::vector<PointF>& points, const RectF& box)
{
    // Lines use only the first two points, and draw nothing with fewer than two. Ellipses are
    // drawn from the box alone, and solids draw nothing here.
    if (isLineShape(kind)) {
        if (points.size() >= 2) g.drawLine(points[0], points[1], linePen(kind, argb, width));
        return;
    }
    PenStyle pen;
    pen.argb = argb;
    pen.width = width;
    if (isEllipse(kind))
        g.drawEllipse(box, pen);
    else if (!isSolidShape(kind) && points.size() >= 2)
        g.drawPolygon(points, pen);
}

void ShapeItem::draw(Graphics& g)
{
    // The outline is drawn first, then the base item's own drawing on top of it.
    drawOutline(g, kind_, colour_, penWidth_, points_, box());
    GraphicsItem::draw(g);
}

void ShapeItem::setSize(float width, float height)
{
    GraphicsItem::setSize(width, height);
    // Without a grab snapshot, resizing leaves the points untouched.
    if (pointsAtGrab_.empty()) return;
    const float gw = widthAtGrab();
    const float gh = heightAtGrab();
    const float w = this->width();
    const float h = this->height();
    // Each point is scaled from its snapshot at grab time, not from its current value, so repeated
    // resizes during one drag do not compound. With a grab width of 100, a point at x 20 becomes
    // 30 at width 150. A zero grab side leaves that coordinate as it was.
    for (std::size_t i = 0; i < points_.size() && i < pointsAtGrab_.size(); ++i) {
        const PointF p = pointsAtGrab_[i];
        points_[i] = {gw != 0 ? p.x * w / gw : p.x, gh != 0 ? p.y * h / gh : p.y};
    }
}

bool ShapeItem::outlineHit(PointF local) const
{
    const int tolerance = hitTolerance(penWidth_);
    const std::size_t n = points_.size();
    auto near = [&](PointF a, PointF b) {
        const SegmentDistance d = pointToSegmentDistance(a, local, b);
        // A segment counts only when the inside flag is set and the distance is below the
        // tolerance derived from the pen width.
        return d.inside && d.distance < tolerance;
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (near(points_[i], points_[i + 1])) return true;
    }
    // The closing segment is tested only for three or more points, so a line tests just its single
    // segment.
    return n >= 3 && near(points_[n - 1], points_[0]);
}

int ShapeItem::onMouseDown(PointF local, PointF page)
{
    if (!isAlive()) return 0;
    const bool inside = bounds().contains(page);
    // A selected shape stays selected only if the press falls within its bounds. An unselected one
    // is taken only on its outline, except for ellipses.
    if (isSelected()) {
        setSelected(inside);
    } else if (inside) {
        // Ellipses are taken anywhere within their bounds, like the base item.
        setSelected(isEllipse(kind_) ? hitTest(local, page) != kHitNone : outlineHit(local));
    }
    if (isSelected()) {
        recordGrab(local, page, hitTest(local, page));
        // The points at grab time are the base from which setSize rescales.
        pointsAtGrab_ = points_;
    }
    return 0;
}

}  // namespace inkboard
