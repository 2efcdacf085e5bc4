// The rotation a phone asks for (see RotateAngle.h).
#include "RotateAngle.h"

#include <cmath>
#include <limits>

namespace inkboard {

bool wholeDegrees(float degrees, int& out)
{
    // NaN and infinities return false and leave out untouched.
    if (!std::isfinite(degrees)) return false;
    const double d = std::trunc(static_cast<double>(degrees));
    // Truncation is toward zero (3.9 gives 3, -3.9 gives -3), then values outside int are clamped
    // to its limits.
    if (d >= static_cast<double>(std::numeric_limits<int>::max()))
        out = std::numeric_limits<int>::max();
    else if (d <= static_cast<double>(std::numeric_limits<int>::min()))
        out = std::numeric_limits<int>::min();
    else
        out = static_cast<int>(d);
    return true;
}

}  // namespace inkboard
