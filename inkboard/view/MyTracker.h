// MyTracker: the frame the user draws, moves and resizes over the frozen
// desktop to choose the region a screen capture takes: a dashed rectangle
// with eight round handles at its corners and edge middles. Hit codes follow
// the keypad: 7 8 9 along the top, 4 and 6 at the side middles, 1 2 3 along
// the bottom, 5 inside, -1 outside (or no usable frame).
#pragma once

#include <QPainter>
#include <QPointF>

#include <cstdint>

namespace inkboard {

class MyTracker {
public:
    static constexpr float kMinSide = 8.0f;  // a frame this small or smaller is no frame

    virtual ~MyTracker() = default;

    // The rectangle the two points span, whatever their order.
    void setFromPoints(QPointF a, QPointF b);
    int hitTest(QPointF point) const;
    virtual void draw(QPainter& g) const;

    bool usable() const { return width > kMinSide && height > kMinSide; }
    QPointF handlePoint(int code) const;

    float x = 0, y = 0, width = 0, height = 0;  // the screen's own pixels
    std::uint32_t colour = 0xFFC8C8C8;
    float handleSize = 16.0f;  // diameter of a handle disc, side of its hit square
};

}  // namespace inkboard
