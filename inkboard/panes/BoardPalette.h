// The 30 colours the pen, shape and text panes offer, in the panes' order
// (rows of five), as opaque ARGB values.
#pragma once

#include <array>
#include <cstdint>

namespace inkboard {

constexpr int kPaletteSize = 30;

const std::array<std::uint32_t, kPaletteSize>& boardPalette();

}  // namespace inkboard
