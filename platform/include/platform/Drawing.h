// Drawing operations the program's windows were written against (rounded
// rectangles, cardinal curves, colour matrices, gradients, text in a
// rectangle), expressed with QPainter types.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cstdint>
#include <vector>

namespace plat {

// A Windows colour reference keeps red in the low byte; always opaque.
QColor colorFromColorRef(std::uint32_t colorRef);
// 0xAARRGGBB.
QColor colorFromArgb(std::uint32_t argb);

QPainterPath roundRectPath(const QRectF& rect, qreal radius);

// Cubic Bézier control points of a cardinal curve through points: for the
// segment from p(i) to p(i+1), p(i) + (p(i+1) - p(i-1)) * tension / 3 and
// p(i+1) - (p(i+2) - p(i)) * tension / 3; an open curve repeats its end
// points, a closed one wraps around. Two entries per segment.
std::vector<QPointF> cardinalControlPoints(const std::vector<QPointF>& points, qreal tension = 0.5,
                                           bool closed = false);
QPainterPath cardinalCurvePath(const std::vector<QPointF>& points, qreal tension = 0.5, bool closed = false);

// A 5 x 5 colour matrix: [r g b a 1] (0..1, not premultiplied) times the
// matrix gives the new colour; row 4 adds offsets.
using ColorMatrix = std::array<std::array<float, 5>, 5>;
ColorMatrix identityColorMatrix();
// Applied to every pixel; the image becomes Format_ARGB32.
void applyColorMatrix(QImage& image, const ColorMatrix& matrix);

enum class GradientMode { horizontal, vertical, forwardDiagonal, backwardDiagonal };
QLinearGradient linearGradient(const QRectF& rect, const QColor& from, const QColor& to, GradientMode mode);

enum class TextAlign { near, center, far };
// Text laid out in rect; wrap breaks lines at words.
void drawTextInRect(QPainter& painter, const QRectF& rect, const QString& text, TextAlign horizontal,
                    TextAlign vertical, bool wrap = true);
// A font by family and points; a missing family falls back to one that has
// the glyphs (CJK included), it never draws nothing.
QFont makeFont(const QString& family, qreal points, bool bold = false, bool italic = false);

}  // namespace plat
