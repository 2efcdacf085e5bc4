// The PC mouse in the display's own pixels. On a scaled desktop Qt rounds the
// pointer's position to the desktop's units (every second pixel at a scale
// of 2), so a window that works in real pixels could neither reach every pixel
// nor its last column from a mouse event alone.
#pragma once

#include <QPoint>

class QSinglePointEvent;
class QWidget;

namespace plat {

// The display pixel, relative to the window, under a mouse or wheel event
// the window is handling: where the display has the pointer when that lies
// within the event's unit, else the event's position times the scale.
QPoint pointerPixel(const QWidget& window, const QSinglePointEvent& event);

}  // namespace plat
