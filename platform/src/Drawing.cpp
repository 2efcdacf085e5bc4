// Drawing operations; see Drawing.h.
#include "platform/Drawing.h"

#include <algorithm>
#include <cmath>

namespace plat {

// The low byte is red and the third byte is blue; the top byte is ignored. For example, 0x000000FF
// gives pure red.
QColor colorFromColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QColor colorFromArgb(std::uint32_t argb) {
    // For example, 0x80FF0000 gives red with alpha 128.
    return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

QPainterPath roundRectPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Turns a cardinal spline into Bézier control pairs, two per segment, pulled along the neighbours'
// direction by tension/3. An open curve clamps indices, so its end points serve as their own
// neighbours. A closed curve wraps and gets one extra segment back to the start. For example, with
// (0,0), (10,0), (20,0), tension 0.5 and open, the first pair is (1.67,0) and (6.67,0).
std::vector<QPointF> cardinalControlPoints(const std::vector<QPointF>& pts, qreal tension, bool closed) {
    std::vector<QPointF> out;
    const int n = static_cast<int>(pts.size());
    if (n < 2) return out;
    auto at = [&](int i) {
        if (closed) return pts[static_cast<std::size_t>(((i % n) + n) % n)];
        return pts[static_cast<std::size_t>(std::clamp(i, 0, n - 1))];
    };
    const qreal k = tension / 3.0;
    const int segments = closed ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
        out.push_back(at(i) + (at(i + 1) - at(i - 1)) * k);
        out.push_back(at(i + 1) - (at(i + 2) - at(i)) * k);
    }
    return out;
}

QPainterPath cardinalCurvePath(const std::vector<QPointF>& pts, qreal tension, bool closed) {
    QPainterPath path;
    if (pts.empty()) return path;
    path.moveTo(pts[0]);
    auto controls = cardinalControlPoints(pts, tension, closed);
    // Each control pair gives one cubic. The end index wraps, so a closed curve's last segment
    // ends on pts[0]. A single point gives only the moveTo.
    for (std::size_t s = 0; s * 2 + 1 < controls.size(); ++s)
        path.cubicTo(controls[s * 2], controls[s * 2 + 1], pts[(s + 1) % pts.size()]);
    if (closed) path.closeSubpath();
    return path;
}

ColorMatrix identityColorMatrix() {
    ColorMatrix m{};
    // Row 4 holds the constant offsets that applyColorMatrix adds.
    for (std::size_t i = 0; i < 5; ++i) m[i][i] = 1.0f;
    return m;
}

void applyColorMatrix(QImage& image, const ColorMatrix& m) {
    // image is replaced by a non-premultiplied ARGB32 copy when in any other format, so the
    // caller's image changes format too.
    if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
    auto channel = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const float in[5] = {qRed(p) / 255.0f, qGreen(p) / 255.0f, qBlue(p) / 255.0f, qAlpha(p) / 255.0f, 1.0f};
            float out[4];
            for (std::size_t j = 0; j < 4; ++j) {
                out[j] = 0;
                // The pixel is a row vector times the matrix, with the constant 1 picking up row 4
                // as an offset. Results are clamped to 0..1 and rounded. For example, m[4][0] =
                // 0.5 adds 128 to red.
                for (std::size_t i = 0; i < 5; ++i) out[j] += in[i] * m[i][j];
            }
            row[x] = qRgba(channel(out[0]), channel(out[1]), channel(out[2]), channel(out[3]));
        }
    }
}

QLinearGradient linearGradient(const QRectF& r, const QColor& from, const QColor& to, GradientMode mode) {
    struct Ends {
        QPointF a, b;
    };
    const Ends ends[] = {
        {r.topLeft(), r.topRight()},
        {r.topLeft(), r.bottomLeft()},
        {r.topLeft(), r.bottomRight()},
        {r.topRight(), r.bottomLeft()},
    };
    // The mode's value 0..3 picks the pair of corners: across the top, down the left, to the
    // bottom right, or from the top right to the bottom left.
    const Ends& e = ends[static_cast<int>(mode)];
    QLinearGradient g(e.a, e.b);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

void drawTextInRect(QPainter& painter, const QRectF& rect, const QString& text, TextAlign h, TextAlign v, bool wrap) {
    static const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    // Each TextAlign value 0..2 indexes both tables, so it means left, centre or right
    // horizontally and top, middle or bottom vertically.
    int flags = static_cast<int>(horizontal[static_cast<int>(h)] | vertical[static_cast<int>(v)]);
    if (wrap) flags |= Qt::TextWordWrap;
    painter.drawText(rect, flags, text);
}

QFont makeFont(const QString& family, qreal points, bool bold, bool italic) {
    QFont font(family);
    // A size of zero or less falls back to 9 points.
    font.setPointSizeF(points > 0 ? points : 9);
    font.setBold(bold);
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace plat
