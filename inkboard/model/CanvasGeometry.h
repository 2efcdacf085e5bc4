// What an item reads from the canvas that made it: where page point (0, 0)
// lies in the canvas's client area, and the client size (for fitting pictures).
#pragma once

#include "Geometry.h"

namespace inkboard {

class CanvasGeometry {
public:
    virtual ~CanvasGeometry() = default;
    virtual PointF origin() const = 0;
    virtual int clientWidth() const = 0;
    virtual int clientHeight() const = 0;
};

}  // namespace inkboard
