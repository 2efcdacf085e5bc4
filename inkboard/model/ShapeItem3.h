// ShapeItem3: a 3-D solid of the shape tool (cube or triangular pyramid),
// drawn from its box alone with its hidden edges dashed.
#pragma once

#include <cstdint>

#include "GraphicsItem.h"

namespace inkboard {

class Graphics;

class ShapeItem3 : public GraphicsItem {
public:
    ShapeItem3(const RectF& box, const CanvasGeometry* canvas);

    void setStyle(int kind, std::uint32_t argb, float width);
    void draw(Graphics& g) override;
    bool saveXml(TiXmlElement& element, DocumentWriter& writer) const override;

    int kind() const { return kind_; }
    std::uint32_t colour() const { return colour_; }
    float penWidth() const { return penWidth_; }

    // The solid in box, in the current frame; shared with the rubber band.
    static void drawSolid(Graphics& g, int kind, std::uint32_t argb, float width, const RectF& box);

private:
    int kind_ = 13;  // the cube
    std::uint32_t colour_ = 0xFF000000;
    float penWidth_ = 6.0f;
};

}  // namespace inkboard
