// ButtonStyle: how MyButton looks in one of its four states, filled from the
// short JSON style strings the windows write ("{'icon': '177', ...}").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QImage;

namespace castora3 {

using ButtonImage = std::shared_ptr<const QImage>;

struct ButtonStyle {
    std::string text;  // UTF-8; empty: the button's own text at drawing time
    std::string fontFamily = "Arial";
    int fontSize = 10;
    std::uint32_t backgroundColor = 0;  // ARGB; MyButton fills in the button-face colour
    ButtonImage backgroundImage;
    ButtonImage icon;
    std::uint32_t borderColor = 0xFF000000;
    int borderWidth = -1;  // < 0 raised/sunken edge, 0 none, > 0 pen width
    int cornerRadius = 0;
    int offsetX = 0;
    int offsetY = 0;
};

// Where the pictures named by a style come from: a PNG resource of the program
// (an identifier) or a picture file. Null when it cannot be loaded.
struct ButtonImageSource {
    std::function<ButtonImage(int resourceId)> resource;
    std::function<ButtonImage(const std::string& path)> file;
};

// "#RRGGBB" gives opaque, "#AARRGGBB" carries alpha; any other length opaque black.
std::uint32_t parseColorText(const std::string& text);

// Applies a style string to style. Absent keys leave fields alone, except that
// an absent "text" takes windowText. Text that is not a JSON object, or that
// holds a value other than a string or a number, changes nothing and returns
// false. Single quotes count as double quotes.
bool applyButtonStyle(const std::string& styleText, const std::string& windowText,
                      const ButtonImageSource& images, ButtonStyle& style);

}  // namespace castora3
