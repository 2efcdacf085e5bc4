// The rotation a phone asks for, as the board's message carries it: whole
// degrees, cut toward zero.
#pragma once

namespace inkboard {

// False for NaN and infinities (nothing to turn by); values beyond the
// 32-bit range saturate instead of wrapping.
bool wholeDegrees(float degrees, int& out);

}  // namespace inkboard
