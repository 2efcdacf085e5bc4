// ShapeItem3: the cube and the triangular pyramid (see ShapeItem3.h).
#include "ShapeItem3.h"

#include "Graphics.h"
#include "ShapeItem.h"

namespace inkboard {

ShapeItem3::ShapeItem3(const RectF& box, const CanvasGeometry* canvas) : GraphicsItem(box, canvas) {}

void ShapeItem3::setStyle(int kind, std::uint32_t argb, float width)
{
    // The kind is not checked. A kind other than the cube or the pyramid makes drawSolid draw
    // nothing.
    kind_ = kind;
    colour_ = argb;
    penWidth_ = width;
}

void ShapeItem3::drawSolid(Graphics& g, int kind, std::uint32_t argb, float width, const RectF& box)
{
    const float x0 = box.x, y0 = box.y, W = box.width, H = box.height;
    const float x1 = x0 + W, y1 = y0 + H;
    PenStyle pen;
    pen.argb = argb;
    pen.width = width;
    PenStyle hidden = pen;
    // Hidden edges use a dashed copy of the same pen, so they match the visible ones in colour and
    // width.
    hidden.dash = DashStyle::dash;
    if (kind == kShapeCube) {
        // Seen from the front, slightly from the right and above.
        g.drawPolygon({{x0, y0 + H / 3}, {x0 + W / 3, y0}, {x1, y0}, {x1, y0 + 2 * H / 3}, {x0 + 2 * W / 3, y1}, {x0, y1}}, pen);
        // k is the near corner where three visible edges meet. m is the far corner, whose three
        // edges are hidden.
        const PointF k{x0 + 2 * W / 3, y0 + H / 3};
        g.drawLine(k, {x0, y0 + H / 3}, pen);
        g.drawLine(k, {x0 + 2 * W / 3, y1}, pen);
        g.drawLine(k, {x1, y0}, pen);
        const PointF m{x0 + W / 3, y0 + 2 * H / 3};
        g.drawLine(m, {x0 + W / 3, y0}, hidden);
        g.drawLine(m, {x1, y0 + 2 * H / 3}, hidden);
        g.drawLine(m, {x0, y1}, hidden);
    } else if (kind == kShapePyramid) {
        // Three sides, apex up; the back edge is hidden.
        g.drawPolygon({{x0, y0 + 2 * H / 3}, {x0 + W / 2, y1}, {x1, y0 + 2 * H / 3}, {x0 + W / 2, y0}}, pen);
        g.drawLine({x0 + W / 2, y0}, {x0 + W / 2, y1}, pen);
        // The back edge joins the two side corners at two thirds of the height, behind the apex
        // edge.
        g.drawLine({x1, y0 + 2 * H / 3}, {x0, y0 + 2 * H / 3}, hidden);
    }
}

void ShapeItem3::draw(Graphics& g)
{
    // The solid is drawn from box(), so resizing the item stretches it.
    drawSolid(g, kind_, colour_, penWidth_, box());
    GraphicsItem::draw(g);
}

}  // namespace inkboard
