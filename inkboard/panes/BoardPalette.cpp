// The board's palette; see BoardPalette.h.
#include "BoardPalette.h"

#include <cstdio>

namespace inkboard {

namespace {

// Six rows of five "#RRGGBB" texts in the panes' order; readPalette turns each into a number.
constexpr const char* kPaletteTexts[kPaletteSize] = {
    "#ffa735", "#ffe671", "#23e8d3", "#a97fff", "#ff2b44",  //
    "#ff7e16", "#a7f133", "#14cee4", "#9d3cf7", "#312cef",  //
    "#ff4318", "#3dd828", "#2a98ff", "#d725f7", "#13961f",  //
    "#c50000", "#139e37", "#185fee", "#a900ab", "#4891ff",  //
    "#8d0000", "#066738", "#1736bd", "#7d0082", "#690fff",  //
    "#ffffff", "#eeeeee", "#c8c8c8", "#717171", "#000000",
};

std::array<std::uint32_t, kPaletteSize> readPalette() {
    std::array<std::uint32_t, kPaletteSize> colours{};
    for (int i = 0; i < kPaletteSize; ++i) {
        unsigned r = 0, g = 0, b = 0;
        // Each pair of hex digits is read into r, g and b; a part that does not parse stays 0.
        std::sscanf(kPaletteTexts[i], "#%02X%02X%02X", &r, &g, &b);
        // Alpha is forced to 0xFF; for example, "#102030" gives r 0x10, g 0x20, b 0x30 and so
        // 0xFF102030.
        colours[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    return colours;
}

}  // namespace

const std::array<std::uint32_t, kPaletteSize>& boardPalette() {
    // A function-local static is parsed on the first call only, with thread-safe initialisation,
    // and every later call returns the same array.
    static const std::array<std::uint32_t, kPaletteSize> colours = readPalette();
    return colours;
}

}  // namespace inkboard
