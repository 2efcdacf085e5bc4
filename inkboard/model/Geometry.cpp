// Page geometry helpers (see Geometry.h).
#include "Geometry.h"

#include <cmath>

namespace inkboard {

// Every angle conversion goes through kPi, so stored and drawn rotations agree.
double degreesToRadians(double degrees) { return degrees * kPi / 180.0; }

PointF rotatePoint(PointF p, double degrees)
{
    const double a = degreesToRadians(degrees);
    const double c = std::cos(a);
    const double s = std::sin(a);
    // With y down, (1,0) turned by 90 gives about (0,1), a point below the origin on the screen.
    return {static_cast<float>(p.x * c - p.y * s), static_cast<float>(p.x * s + p.y * c)};
}

}  // namespace inkboard
