// CurveItem: a freehand stroke of the pen tool, a smooth curve through its
// points drawn with one of six pens (plain, highlighter, chisel, fading,
// stamp, texture). Also the point-to-segment distance that strokes and line
// shapes are hit by.
#pragma once

#include <cstdint>
#include <vector>

#include "GraphicsItem.h"

namespace inkboard {

class Picture;

enum PenKind : int {
    kPenPlain = 0,
    kPenHighlighter = 1,
    kPenChisel = 2,
    kPenFading = 3,
    kPenStamp = 4,
    kPenTexture = 5,
};

struct SegmentDistance {
    float distance = 0;
    bool inside = false;  // the foot of the perpendicular lies strictly between the ends
};

// Distance from p to the segment a-b by Heron's formula. A zero-length
// segment is never inside; a product under the root that rounds below zero
// counts as zero (p on the line).
SegmentDistance pointToSegmentDistance(PointF a, PointF p, PointF b);

class CurveItem : public GraphicsItem {
public:
    CurveItem(const RectF& box, const CanvasGeometry* canvas);

    // Page points; stored relative to the centre.
    void setPoints(const std::vector<PointF>& pagePoints);
    void setLocalPoints(std::vector<PointF> points) { points_ = std::move(points); }
    // The colour's red, green and blue with alpha 0x80 for the highlighter, 0xFF otherwise.
    void setPen(int kind, std::uint32_t argb, float width, const Picture* picture);
    void setAlpha(int alpha);

    void setSize(float width, float height) override;
    void draw(Graphics& g) override;
    int onMouseDown(PointF local, PointF page) override;
    bool saveXml(TiXmlElement& element, DocumentWriter& writer) const override;

    int kind() const { return kind_; }
    std::uint32_t colour() const { return colour_; }
    float penWidth() const { return penWidth_; }
    const Picture* picture() const { return picture_; }
    const std::vector<PointF>& points() const { return points_; }

private:
    bool pressHits(PointF local) const;
    bool stampHit(PointF local) const;

    std::uint32_t colour_ = 0xFF000000;
    float penWidth_ = 0;
    const Picture* picture_ = nullptr;
    int kind_ = kPenPlain;
    std::vector<PointF> points_;
    std::vector<PointF> pointsAtGrab_;
};

// The selection tolerance of strokes and line shapes: the pen width, at least 12.
int hitTolerance(float penWidth);

}  // namespace inkboard
