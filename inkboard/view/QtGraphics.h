// The items' drawing face on a QPainter. Line ends QPen cannot give (dash
// ends that differ from the line's own, arrow and round anchors) are drawn
// as shapes of their own; the hatch is a backward-diagonal pattern brush.
#pragma once

#include <QPainter>
#include <QTransform>
#include <vector>

#include "model/Graphics.h"

namespace inkboard {

class QtGraphics : public Graphics {
public:
    // The painter's transform at construction is what resetTransform returns to.
    explicit QtGraphics(QPainter& painter);

    void resetTransform() override;
    void translate(float dx, float dy) override;
    void rotate(float degrees) override;
    void save() override;
    void restore() override;
    bool antialiasing() const override;
    void setAntialiasing(bool on) override;

    void drawCurve(const std::vector<PointF>& points, const PenStyle& pen) override;
    void drawLine(PointF from, PointF to, const PenStyle& pen) override;
    void drawPolygon(const std::vector<PointF>& points, const PenStyle& pen) override;
    void drawRect(const RectF& rect, const PenStyle& pen) override;
    void drawEllipse(const RectF& rect, const PenStyle& pen) override;
    void fillEllipse(const RectF& rect, std::uint32_t argb) override;
    void fillPolygon(const std::vector<PointF>& points, std::uint32_t argb) override;
    void drawPicture(const Picture& picture, float x, float y) override;
    void drawPicture(const Picture& picture, const RectF& target) override;
    void drawText(const std::wstring& text, const TextFormat& format, const RectF& box) override;

    QPainter& painter() { return p_; }

private:
    QPen makePen(const PenStyle& style, Qt::PenCapStyle cap) const;
    void drawLineEnds(QPointF from, QPointF to, const PenStyle& style, qreal lineLength);
    const std::vector<QPointF>& toQt(const std::vector<PointF>& points);

    QPainter& p_;
    QTransform base_;
    std::vector<QPointF> scratch_;  // reused between curves: no allocation per stroke
};

}  // namespace inkboard
