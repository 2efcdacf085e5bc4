// CurveItem: drawing, press rule and rescaling of a pen stroke (see CurveItem.h).
#include "CurveItem.h"

#include <algorithm>
#include <cmath>

#include "Graphics.h"
#include "Picture.h"

namespace inkboard {

// Computes the triangle's area by Heron's formula from its three sides and divides twice the area
// by the base a-b to get the height, which is p's distance from the line. For example, with
// a=(0,0), b=(4,0) and p=(2,3), da=db≈3.606 and e=4, so s≈5.606 and the product is ≈36. The area
// is 6 and the distance is 2·6/4=3.
SegmentDistance pointToSegmentDistance(PointF a, PointF p, PointF b)
{
    // Each length is taken with std::hypot in double and only then narrowed to float.
    auto length = [](PointF u, PointF v) { return static_cast<float>(std::hypot(double(u.x - v.x), double(u.y - v.y))); };
    const float da = length(a, p);
    const float db = length(b, p);
    const float e = length(a, b);
    SegmentDistance out;
    // The negated test also catches a NaN length. Such a segment returns distance 0 with inside
    // false, so a caller that needs inside never counts it as a hit.
    if (!(e > 0)) return out;
    // s is half the perimeter, as Heron's formula needs.
    const double s = (double(da) + db + e) / 2;
    // A point on the line (or rounding) can give a product just below zero:
    // that is a distance of zero, not a miss.
    const double product = std::max(0.0, s * (s - da) * (s - db) * (s - e));
    out.distance = static_cast<float>(2 * std::sqrt(product) / e);
    const double a2 = double(da) * da, b2 = double(db) * db, e2 = double(e) * e;
    // By the law of cosines, the first test says the angle at b is acute and the second says the
    // angle at a is acute. Only then does the perpendicular's foot fall between the ends. With
    // a=(0,0), b=(4,0) and p=(5,0): a2=25, b2=1, e2=16, and 17>25 fails, so the point is outside.
    out.inside = e2 + b2 > a2 && b2 < a2 + e2;
    return out;
}

// Truncates to whole pixels: a width of 20.7 gives 20, and a width of 3 gives 12.
int hitTolerance(float penWidth) { return static_cast<int>(std::max(penWidth, 12.0f)); }

CurveItem::CurveItem(const RectF& box, const CanvasGeometry* canvas) : GraphicsItem(box, canvas) {}

void CurveItem::setPoints(const std::vector<PointF>& pagePoints)
{
    points_.clear();
    points_.reserve(pagePoints.size());
    // Points are stored relative to the centre the constructor took from the box: a centre
    // (100,50) and a page point (110,40) give (10,-10).
    for (PointF p : pagePoints) points_.push_back(p - center());
}

void CurveItem::setPen(int kind, std::uint32_t argb, float width, const Picture* picture)
{
    kind_ = kind;
    colour_ = (argb & 0x00FFFFFFu) | (kind == kPenHighlighter ? 0x80000000u : 0xFF000000u);
    penWidth_ = width;
    picture_ = picture;
}

void CurveItem::setAlpha(int alpha)
{
    // The alpha is held to 0..255 (300 gives 255, -5 gives 0); red, green and blue are kept.
    colour_ = (colour_ & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24);
}

// The base class applies the new size first, so a width or height of 0 or less keeps that side and
// its points scale by current over grabbed size. Points scale from the snapshot taken at the
// selecting press, not from the last move, so a drag doesn't compound. For example, a grab width
// of 100, a stored x of 20 and a new width of 150 give x=30. Before any selecting press there is
// no snapshot and only the box changes.
void CurveItem::setSize(float width, float height)
{
    GraphicsItem::setSize(width, height);
    if (pointsAtGrab_.empty()) return;
    const float gw = widthAtGrab();
    const float gh = heightAtGrab();
    const float w = this->width();
    const float h = this->height();
    // Bounded by both vectors, since the points may have been replaced after the snapshot.
    for (std::size_t i = 0; i < points_.size() && i < pointsAtGrab_.size(); ++i) {
        const PointF g = pointsAtGrab_[i];
        points_[i] = {gw != 0 ? g.x * w / gw : g.x, gh != 0 ? g.y * h / gh : g.y};
    }
}

void CurveItem::draw(Graphics& g)
{
    if (!points_.empty()) {
        PenStyle pen;
        pen.argb = colour_;
        pen.width = penWidth_;
        pen.startCap = pen.endCap = LineCap::round;
        pen.roundDashCap = true;
        pen.join = LineJoin::round;
        switch (kind_) {
        // Each point gets one copy of the picture centred on it. The half sizes use integer
        // division (a width of 33 gives 16) and positions are truncated, the same placement
        // stampHit tests.
        case kPenStamp:
            if (picture_) {
                const int halfW = picture_->width() / 2;
                const int halfH = picture_->height() / 2;
                for (PointF p : points_)
                    g.drawPicture(*picture_, std::trunc(p.x - halfW), std::trunc(p.y - halfH));
            }
            break;
        case kPenTexture:
            if (picture_) {
                pen.texture = picture_;
                g.drawCurve(points_, pen);
            }
            break;
        // copies is the pen width truncated: a width of 6 draws 6 strokes 2 px wide, offset from
        // (-3,3) to (2,-2). A width below 1 draws nothing.
        case kPenChisel: {
            // A broad nib held at 45 degrees: thin copies along the diagonal,
            // from the lower left to the upper right of the path.
            pen.width = 2.0f;
            pen.join = LineJoin::miter;
            const int copies = static_cast<int>(penWidth_);
            for (int i = 0; i < copies; ++i) {
                // save and restore keep each offset from adding to the previous one.
                g.save();
                g.translate(i - penWidth_ / 2, penWidth_ / 2 - i);
                g.drawCurve(points_, pen);
                g.restore();
            }
            break;
        }
        // Plain, highlighter, fading and any other kind value draw one round-capped curve, their
        // transparency coming from the alpha in colour_.
        default:
            g.drawCurve(points_, pen);
            break;
        }
    }
    // The frame comes after the content so it lies on top.
    GraphicsItem::draw(g);
}

bool CurveItem::stampHit(PointF local) const
{
    // Only a stroke of exactly one stamp point tests the picture's rectangle; longer stamp strokes
    // are hit through their segments.
    if (kind_ != kPenStamp || !picture_ || points_.size() != 1) return false;
    const float w = static_cast<float>(picture_->width());
    const float h = static_cast<float>(picture_->height());
    const PointF p = points_.front();
    return RectF{std::trunc(p.x - picture_->width() / 2), std::trunc(p.y - picture_->height() / 2), w, h}.contains(local);
}

bool CurveItem::pressHits(PointF local) const
{
    // A single stamp has no segment: it is hit inside its picture.
    if (stampHit(local)) return true;
    const int tolerance = hitTolerance(penWidth_);
    // The i + 1 test keeps an empty point list from wrapping the unsigned index.
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
        const SegmentDistance d = pointToSegmentDistance(points_[i], local, points_[i + 1]);
        // Requiring inside means a press beyond a segment's ends misses that segment. For example,
        // with the tolerance at 12, a press 10 px beside the middle of a segment hits.
        if (d.inside && d.distance < tolerance) return true;
    }
    return false;
}

int CurveItem::onMouseDown(PointF local, PointF page)
{
    if (!isAlive()) return 0;
    // A press outside the bounds deselects. On an already selected stroke, any press inside the
    // bounds keeps it selected, so the margin and handles can be dragged. An unselected stroke
    // needs a press near its line, or on a single stamp.
    const bool inside = bounds().contains(page);
    if (isSelected())
        setSelected(inside);
    else if (inside)
        setSelected(pressHits(local));
    if (isSelected()) {
        // The hit code recorded here decides whether the following moves move, resize or turn the
        // stroke.
        recordGrab(local, page, hitTest(local, page));
        // setSize scales from this copy.
        pointsAtGrab_ = points_;
    }
    return 0;
}

}  // namespace inkboard
