// MyTracker: the capture's region frame (see MyTracker.h).
#include "MyTracker.h"

#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>

namespace inkboard {

namespace {

// Handles are tested bottom row first, then the middles, then the top row.
constexpr std::array<int, 8> kHandleOrder = {1, 2, 3, 4, 6, 7, 8, 9};

bool inSquare(QPointF centre, float side, QPointF p)
{
    const double left = centre.x() - side / 2;
    const double top = centre.y() - side / 2;
    return left <= p.x() && p.x() < left + side && top <= p.y() && p.y() < top + side;
}

}  // namespace

void MyTracker::setFromPoints(QPointF a, QPointF b)
{
    x = static_cast<float>(std::min(a.x(), b.x()));
    y = static_cast<float>(std::min(a.y(), b.y()));
    width = static_cast<float>(std::fabs(a.x() - b.x()));
    height = static_cast<float>(std::fabs(a.y() - b.y()));
}

QPointF MyTracker::handlePoint(int code) const
{
    // Keypad columns 1 4 7 are the left edge, 3 6 9 the right; rows 7 8 9 the top, 1 2 3 the bottom.
    const int column = (code - 1) % 3;
    const int row = 2 - (code - 1) / 3;
    return {x + width * column / 2.0, y + height * row / 2.0};
}

int MyTracker::hitTest(QPointF p) const
{
    if (!usable()) return -1;
    for (const int code : kHandleOrder) {
        if (inSquare(handlePoint(code), handleSize, p)) return code;
    }
    const bool inside = x <= p.x() && p.x() < x + width && y <= p.y() && p.y() < y + height;
    return inside ? 5 : -1;
}

void MyTracker::draw(QPainter& g) const
{
    if (!usable()) return;
    const QColor c = QColor::fromRgba(colour);
    QPen dashed(c, 1.0, Qt::DashLine);
    g.setPen(dashed);
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(x, y, width, height));
    g.setPen(Qt::NoPen);
    g.setBrush(c);
    for (const int code : kHandleOrder) {
        const QPointF centre = handlePoint(code);
        g.drawEllipse(centre, handleSize / 2, handleSize / 2);
    }
}

}  // namespace inkboard
