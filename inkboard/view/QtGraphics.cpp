// The items' drawing face on a QPainter (see QtGraphics.h).
#include "QtGraphics.h"

#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "QtPicture.h"
#include "platform/Drawing.h"

namespace inkboard {

namespace {

QColor colour(std::uint32_t argb) { return plat::colorFromArgb(argb); }

QRectF qtRect(const RectF& r) { return {r.x, r.y, r.width, r.height}; }

// A picture that is not a QtPicture yields null, so callers draw nothing for it, and a texture pen
// falls back to its plain colour.
const QImage* imageOf(const Picture& picture)
{
    const auto* qt = dynamic_cast<const QtPicture*>(&picture);
    return qt ? &qt->image() : nullptr;
}

// Qt's dash line: 4 widths of dash, 2 of gap.
constexpr qreal kDashOn = 4, kDashPeriod = 6;

// True only when neither end is flat and the dashes are solid or round-capped; then QPen's round
// cap draws both ends itself. Otherwise the pen gets flat caps and drawLineEnds adds the ends as
// shapes.
bool coversBothEnds(const PenStyle& s)
{
    return s.startCap != LineCap::flat && s.endCap != LineCap::flat && (s.roundDashCap || s.dash == DashStyle::solid);
}

// The arrowhead's half width never drops below 4. A 2-wide line gets a head 8 long and 8 wide; a
// 10-wide line gets one 20 long and 20 wide.
qreal arrowHalfWidth(qreal width) { return std::max<qreal>(width, 4.0); }

}  // namespace

// Saving the transform here lets resetTransform undo the items' translate and rotate calls without
// losing the caller's own scaling.
QtGraphics::QtGraphics(QPainter& painter) : p_(painter), base_(painter.transform()) {}

void QtGraphics::resetTransform() { p_.setTransform(base_); }
void QtGraphics::translate(float dx, float dy) { p_.translate(dx, dy); }
void QtGraphics::rotate(float degrees) { p_.rotate(degrees); }
void QtGraphics::save() { p_.save(); }
void QtGraphics::restore() { p_.restore(); }
bool QtGraphics::antialiasing() const { return p_.testRenderHint(QPainter::Antialiasing); }
void QtGraphics::setAntialiasing(bool on) { p_.setRenderHint(QPainter::Antialiasing, on); }

// A texture takes precedence over the hatch; a texture that is not a QtPicture leaves the solid
// colour brush in place.
QPen QtGraphics::makePen(const PenStyle& s, Qt::PenCapStyle cap) const
{
    QBrush brush(colour(s.argb));
    if (s.texture) {
        if (const QImage* image = imageOf(*s.texture)) brush = QBrush(*image);
    } else if (s.hatch) {
        // The pattern's gaps stay transparent: the painter's background mode is.
        brush = QBrush(colour(s.argb), Qt::BDiagPattern);
    }
    // Any dash value other than dash or dot draws solid.
    const Qt::PenStyle dash = s.dash == DashStyle::dash ? Qt::DashLine : s.dash == DashStyle::dot ? Qt::DotLine : Qt::SolidLine;
    return QPen(brush, s.width, dash, cap, s.join == LineJoin::round ? Qt::RoundJoin : Qt::MiterJoin);
}

// The returned reference points into scratch_ and is only good until the next call, so each caller
// uses it at once.
const std::vector<QPointF>& QtGraphics::toQt(const std::vector<PointF>& points)
{
    scratch_.clear();
    scratch_.reserve(points.size());
    for (PointF p : points) scratch_.emplace_back(p.x, p.y);
    return scratch_;
}

void QtGraphics::drawCurve(const std::vector<PointF>& points, const PenStyle& pen)
{
    if (points.size() < 2) return;
    p_.setPen(makePen(pen, coversBothEnds(pen) ? Qt::RoundCap : Qt::FlatCap));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(plat::cardinalCurvePath(toQt(points), 0.5));
}

void QtGraphics::drawLine(PointF a, PointF b, const PenStyle& pen)
{
    const QPointF from(a.x, a.y), to(b.x, b.y);
    const qreal length = std::hypot(to.x() - from.x(), to.y() - from.y());
    QPointF lineEnd = to;
    // The arrow's head carries the line's last part: stop the line at its base.
    if (pen.endCap == LineCap::arrowAnchor && length > 0) {
        const qreal back = std::min(length, 2 * arrowHalfWidth(pen.width));
        lineEnd = to - (to - from) * (back / length);
    }
    p_.setPen(makePen(pen, coversBothEnds(pen) ? Qt::RoundCap : Qt::FlatCap));
    p_.setBrush(Qt::NoBrush);
    p_.drawLine(from, lineEnd);
    // The ends are drawn after the line, over it, and are measured from the true end point rather
    // than the shortened one.
    drawLineEnds(from, to, pen, length);
}

void QtGraphics::drawLineEnds(QPointF from, QPointF to, const PenStyle& s, qreal length)
{
    const bool flatPen = !coversBothEnds(s);
    const QColor fill = colour(s.argb);
    // A zero-length line uses direction (1, 0), so its arrowhead points right.
    const QPointF dir = length > 0 ? (to - from) / length : QPointF(1, 0);
    auto disc = [&](QPointF at, qreal diameter) {
        p_.setPen(Qt::NoPen);
        p_.setBrush(fill);
        p_.drawEllipse(at, diameter / 2, diameter / 2);
    };
    auto end = [&](LineCap cap, QPointF at, QPointF outward, bool atStart) {
        switch (cap) {
        case LineCap::roundAnchor:
            disc(at, 2 * s.width);
            break;
        case LineCap::arrowAnchor: {
            const qreal half = arrowHalfWidth(s.width);
            // The arrowhead is a triangle with its tip on the end point and its base 2*half back
            // along the line, spanning half on each side of it.
            const QPointF base = at - outward * (2 * half);
            const QPointF n(-outward.y(), outward.x());
            p_.setPen(Qt::NoPen);
            p_.setBrush(fill);
            p_.drawPolygon(QPolygonF({at, base + n * half, base - n * half}));
            break;
        }
        case LineCap::round: {
            // When the pen itself is round-capped, Qt has already drawn this end.
            if (!flatPen) break;
            // Round line ends on flat dashes: only where the line is inked.
            const bool inked = atStart || s.dash == DashStyle::solid ||
                               std::fmod(length / std::max<qreal>(s.width, 1e-6), kDashPeriod) <= kDashOn;
            if (inked) disc(at, s.width);
            break;
        }
        default:
            break;
        }
    };
    end(s.startCap, from, -dir, true);
    end(s.endCap, to, dir, false);
}

void QtGraphics::drawPolygon(const std::vector<PointF>& points, const PenStyle& pen)
{
    if (points.size() < 2) return;
    p_.setPen(makePen(pen, Qt::FlatCap));
    p_.setBrush(Qt::NoBrush);
    const auto& q = toQt(points);
    p_.drawPolygon(q.data(), static_cast<int>(q.size()));
}

void QtGraphics::drawRect(const RectF& rect, const PenStyle& pen)
{
    p_.setPen(makePen(pen, Qt::FlatCap));
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(qtRect(rect));
}

void QtGraphics::drawEllipse(const RectF& rect, const PenStyle& pen)
{
    p_.setPen(makePen(pen, Qt::FlatCap));
    p_.setBrush(Qt::NoBrush);
    p_.drawEllipse(qtRect(rect));
}

void QtGraphics::fillEllipse(const RectF& rect, std::uint32_t argb)
{
    p_.setPen(Qt::NoPen);
    p_.setBrush(colour(argb));
    p_.drawEllipse(qtRect(rect));
}

void QtGraphics::fillPolygon(const std::vector<PointF>& points, std::uint32_t argb)
{
    // A fill needs at least three points; fewer draw nothing.
    if (points.size() < 3) return;
    p_.setPen(Qt::NoPen);
    p_.setBrush(colour(argb));
    const auto& q = toQt(points);
    p_.drawPolygon(q.data(), static_cast<int>(q.size()));
}

void QtGraphics::drawPicture(const Picture& picture, float x, float y)
{
    if (const QImage* image = imageOf(picture)) p_.drawImage(QPointF(x, y), *image);
}

void QtGraphics::drawPicture(const Picture& picture, const RectF& target)
{
    const QImage* image = imageOf(picture);
    if (!image) return;
    // Image smoothing follows the antialiasing setting for this one draw and is then restored, so
    // later drawing keeps the caller's setting.
    const bool smooth = p_.testRenderHint(QPainter::SmoothPixmapTransform);
    p_.setRenderHint(QPainter::SmoothPixmapTransform, antialiasing());
    p_.drawImage(qtRect(target), *image);
    p_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void QtGraphics::drawText(const std::wstring& text, const TextFormat& format, const RectF& box)
{
    QFont font(QString::fromStdWString(format.fontName));
    font.setPixelSize(std::max(1, format.pixelSize));
    font.setBold(format.bold);
    font.setItalic(format.italic);
    font.setUnderline(format.underline);
    // Alignment 1 centres the text and 2 right-aligns it; any other value aligns left. The text is
    // top-aligned and wraps at word boundaries within the box width.
    const int horizontal = format.alignment == 1 ? Qt::AlignHCenter : format.alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
    p_.setFont(font);
    p_.setPen(colour(format.argb));
    p_.drawText(qtRect(box), horizontal | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdWString(text));
}

}  // namespace inkboard
