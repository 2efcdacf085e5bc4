// Pen strokes while they are drawn (see StrokeBuilder.h).
#include "StrokeBuilder.h"

#include <algorithm>
#include <cmath>

#include "CurveItem.h"
#include "GraphicsItem.h"
#include "Picture.h"

namespace inkboard {

bool spacesStamps(int penKind, const Picture* picture)
{
    // A null picture, or one without width, makes appendPenPoint keep every point.
    return penKind == kPenStamp && picture && picture->width() > 0;
}

void appendPenPoint(std::vector<PointF>& points, PointF to, int penKind, const Picture* picture)
{
    // The first point is always kept, since there is no earlier stamp to measure from.
    if (points.empty() || !spacesStamps(penKind, picture)) {
        points.push_back(to);
        return;
    }
    // Measured from the last stamp: a short move adds nothing and its
    // distance carries over to the next one.
    const PointF last = points.back();
    const double d = std::hypot(double(to.x - last.x), double(to.y - last.y));
    const double step = picture->width() * double(kStampSpacing);
    double remaining = d;
    for (int k = 1; remaining >= step; ++k) {
        const double t = k * step / d;
        // Adds floor(d / step) evenly spaced points along the move. With a picture width of 20,
        // step is 24, so a 60-pixel move adds points at 24 and 48; the remaining 12 adds none.
        points.push_back({static_cast<float>(last.x + (to.x - last.x) * t), static_cast<float>(last.y + (to.y - last.y) * t)});
        remaining -= step;
    }
}

std::unique_ptr<CurveItem> buildStroke(const std::vector<PointF>& clientPoints, PointF origin, int penKind,
                                       std::uint32_t argb, float width, const Picture* picture,
                                       const CanvasGeometry* canvas)
{
    // A stamp click makes a stroke from a single point, while the other pens need two.
    const std::size_t needed = penKind == kPenStamp ? 1 : 2;
    if (clientPoints.size() < needed) return nullptr;
    std::vector<PointF> page;
    page.reserve(clientPoints.size());
    float left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < clientPoints.size(); ++i) {
        const PointF p = clientPoints[i] - origin;
        page.push_back(p);
        // The first point starts the bounds; later points widen them.
        left = i == 0 ? p.x : std::min(left, p.x);
        right = i == 0 ? p.x : std::max(right, p.x);
        top = i == 0 ? p.y : std::min(top, p.y);
        bottom = i == 0 ? p.y : std::max(bottom, p.y);
    }
    const RectF box{left, top, right - left, bottom - top};
    // A stroke is refused only when both sides are short. Stamp strokes skip this test, so a
    // single stamp keeps a zero-size box.
    if (penKind != kPenStamp && box.width < kMinStrokeBox && box.height < kMinStrokeBox) return nullptr;
    auto stroke = std::make_unique<CurveItem>(box, canvas);
    stroke->setPoints(page);
    stroke->setPen(penKind, argb, width, picture);
    // Fading pen strokes are flagged transient.
    if (penKind == kPenFading) stroke->setFlags(stroke->flags() | GraphicsItem::kTransient);
    return stroke;
}

}  // namespace inkboard
