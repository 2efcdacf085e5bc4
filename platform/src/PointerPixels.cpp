// The pointer's real pixel for a window's mouse event; see PointerPixels.h.
#include "platform/PointerPixels.h"

#include <QSinglePointEvent>
#include <QWidget>
#include <cmath>

#include "x11/X11Display.h"

namespace plat {

QPoint pointerPixel(const QWidget& window, const QSinglePointEvent& event) {
    const qreal scale = window.devicePixelRatioF();
    const QPointF units = event.position();
    const QPoint scaled = (units * scale).toPoint();
    if (scale == 1.0) return scaled;  // nothing was rounded
    int rootX = 0, rootY = 0;
    if (!x11::pointerOnRoot(rootX, rootY)) return scaled;
    // The window's corner lies on a whole unit, so on a whole pixel.
    const QPoint corner = (QPointF(window.mapToGlobal(QPoint(0, 0))) * scale).toPoint();
    const QPoint pixel = QPoint(rootX, rootY) - corner;
    // The pointer may have moved on since the event: only a pixel that the
    // event's position was rounded from counts.
    const auto within = [scale](int pixelCoordinate, qreal unitCoordinate) {
        return std::abs(pixelCoordinate / scale - unitCoordinate) <= 0.5;
    };
    return within(pixel.x(), units.x()) && within(pixel.y(), units.y()) ? pixel : scaled;
}

}  // namespace plat
