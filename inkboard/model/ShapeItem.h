// ShapeItem: a geometric outline of the shape tool: five kinds of line and
// the polygons and ellipses, through a list of points relative to its centre.
#pragma once

#include <cstdint>
#include <vector>

#include "GraphicsItem.h"

namespace inkboard {

class Graphics;

enum ShapeKind : int {
    kShapeLine = 0,
    kShapeArrow = 1,
    kShapeDashedLine = 2,
    kShapeAnchoredLine = 3,
    kShapeHatchedLine = 4,
    kShapeSquare = 5,
    kShapeRectangle = 6,
    kShapeCircle = 7,
    kShapeEllipse = 8,
    kShapeIsosceles = 9,
    kShapeRightTriangle = 10,
    kShapeStar = 11,
    kShapeHexagon = 12,
    kShapeCube = 13,
    kShapePyramid = 14,
    kShapePentagon = 15,
    kShapeKindCount = 16,
};

bool isLineShape(int kind);
bool isSolidShape(int kind);  // the cube and the pyramid: ShapeItem3

class ShapeItem : public GraphicsItem {
public:
    ShapeItem(const RectF& box, const CanvasGeometry* canvas);

    // Page points; stored relative to the centre.
    void setPoints(const std::vector<PointF>& pagePoints);
    void setLocalPoints(std::vector<PointF> points) { points_ = std::move(points); }
    void setStyle(int kind, std::uint32_t argb, float width);

    void setSize(float width, float height) override;
    void draw(Graphics& g) override;
    int onMouseDown(PointF local, PointF page) override;
    bool saveXml(TiXmlElement& element, DocumentWriter& writer) const override;

    int kind() const { return kind_; }
    std::uint32_t colour() const { return colour_; }
    float penWidth() const { return penWidth_; }
    const std::vector<PointF>& points() const { return points_; }

    // The outline of a plane kind in the current frame: points and box in that
    // frame. Shared with the rubber band of a drag in progress.
    static void drawOutline(Graphics& g, int kind, std::uint32_t argb, float width,
                            const std::vector<PointF>& points, const RectF& box);

private:
    bool outlineHit(PointF local) const;

    int kind_ = kShapeLine;
    std::uint32_t colour_ = 0xFF000000;
    float penWidth_ = 6.0f;
    std::vector<PointF> points_;
    std::vector<PointF> pointsAtGrab_;
};

}  // namespace inkboard
