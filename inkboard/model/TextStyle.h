// TextStyle: what the text pane hands to the canvas's text box: font,
// size in pixels, weight and slant, alignment and colour of the text typed
// on the board.
#pragma once

#include <cstdint>
#include <string>

namespace inkboard {

struct TextStyle {
    std::uint32_t colour = 0xFF000000;  // ARGB
    int size = 24;                      // font height in pixels
    std::wstring fontName = L"Arial";
    bool italic = false;
    bool bold = false;
    bool underline = false;
    int alignment = 0;  // 0 left, 1 centre, 2 right
};

}  // namespace inkboard
