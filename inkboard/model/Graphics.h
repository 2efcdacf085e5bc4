// The drawing face the items draw through. Coordinates are page pixels under
// the current transform; the view implements it on QPainter, tests record it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"

namespace inkboard {

class Picture;

// Line ends. The anchors are drawn as shapes of their own around the end point.
enum class LineCap { flat, round, arrowAnchor, roundAnchor };
enum class LineJoin { miter, round };
enum class DashStyle { solid, dash, dot };

struct PenStyle {
    std::uint32_t argb = 0xFF000000;
    float width = 1.0f;
    LineCap startCap = LineCap::flat;
    LineCap endCap = LineCap::flat;
    bool roundDashCap = false;  // the ends of every dash, apart from the line's own ends
    LineJoin join = LineJoin::miter;
    DashStyle dash = DashStyle::solid;
    const Picture* texture = nullptr;  // paints the line with the picture repeated
    bool hatch = false;                // backward-diagonal hatch of argb on transparent
};

struct TextFormat {
    std::wstring fontName = L"Arial";
    int pixelSize = 18;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int alignment = 0;  // 0 left, 1 centre, 2 right
    std::uint32_t argb = 0xFF000000;
};

class Graphics {
public:
    virtual ~Graphics() = default;

    // The transform: reset returns to the target's own (page origin at the
    // target's top-left); translate and rotate apply before what is set.
    virtual void resetTransform() = 0;
    virtual void translate(float dx, float dy) = 0;
    virtual void rotate(float degrees) = 0;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual bool antialiasing() const = 0;
    virtual void setAntialiasing(bool on) = 0;

    // A cardinal spline of tension 0.5 through the points; nothing below two.
    virtual void drawCurve(const std::vector<PointF>& points, const PenStyle& pen) = 0;
    virtual void drawLine(PointF from, PointF to, const PenStyle& pen) = 0;
    virtual void drawPolygon(const std::vector<PointF>& points, const PenStyle& pen) = 0;  // closed
    virtual void drawRect(const RectF& rect, const PenStyle& pen) = 0;
    virtual void drawEllipse(const RectF& rect, const PenStyle& pen) = 0;
    virtual void fillEllipse(const RectF& rect, std::uint32_t argb) = 0;
    virtual void fillPolygon(const std::vector<PointF>& points, std::uint32_t argb) = 0;
    // At the picture's natural size with its top-left at (x, y).
    virtual void drawPicture(const Picture& picture, float x, float y) = 0;
    virtual void drawPicture(const Picture& picture, const RectF& target) = 0;  // stretched
    // Wrapped in the box, aligned horizontally as the format says and at the top.
    virtual void drawText(const std::wstring& text, const TextFormat& format, const RectF& box) = 0;
};

}  // namespace inkboard
