// The texts of the whiteboard's page file: colours as "#RRGGBB", numbers,
// point lists. Numbers are written and read the same way whatever the
// process locale (the window toolkit sets it from the environment, and a
// comma there must not end up in a file), and saturate instead of wrapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"

namespace inkboard {

// "#" and red, green, blue as two upper-case hexadecimal digits each; no alpha.
std::string colorToHex(std::uint32_t argb);
// The reverse, opaque; components that cannot be read count as 0.
std::uint32_t hexToColor(const std::string& text);
// "%.2f" with a point; values beyond the 32-bit integer range are held to
// its ends and a NaN writes 0, so every number read back is a plain one.
std::string floatToText(float value);
// A float truncated toward zero into a 32-bit integer, held to its range (NaN: 0).
int truncateToInt(float value);
// An optional sign and the leading decimal digits (after leading blanks);
// whatever follows is ignored: "6.75" gives 6, "x" and a null text give 0.
// Held to the 32-bit integer range.
int intPrefix(const char* text);
// Points relative to an item's centre: "x y" pairs with two decimals, ", " between.
std::string pointsToText(const std::vector<PointF>& points);
// Each comma-separated piece, trimmed, split at blanks: the integer prefixes of
// its first two parts make a point; pieces of fewer than two parts are skipped.
std::vector<PointF> textToPoints(const char* text);

}  // namespace inkboard
