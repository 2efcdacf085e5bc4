// ButtonStyle: the style strings of MyButton (see ButtonStyle.h).
#include "ButtonStyle.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include <json/json.h>

#include "bedrock/Bedrock.h"

namespace castora3 {

namespace {

// Combines the digits at `at` and `at + 1` as high then low, so "1F" gives 1 * 16 + 15 = 31; the
// caller checks the text's length, since nothing here checks the bounds.
int hexPair(const std::string& text, std::size_t at)
{
    return bedrock::char2int(text[at]) * 16 + bedrock::char2int(text[at + 1]);
}

// The leading decimal digits of a text, 0 when there are none.
int leadingNumber(const std::string& text)
{
    // At most nine digits are read, so atoi always stays within an int: "177" gives 177, "177.png"
    // gives 177, and "pic.png" gives 0.
    std::size_t end = 0;
    while (end < text.size() && end < 9 && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end ? std::atoi(text.substr(0, end).c_str()) : 0;
}

// A value that starts with a nonzero number names a resource, and anything else is taken whole as
// a file path; "0" also reads as a path. When the matching callback is empty, the picture is null.
ButtonImage loadPicture(const std::string& value, const ButtonImageSource& images)
{
    const int id = leadingNumber(value);
    if (id != 0)
        return images.resource ? images.resource(id) : nullptr;
    return images.file ? images.file(value) : nullptr;
}

// The space-separated parts of a value; missing ones read as empty.
std::string part(const std::string& value, std::size_t index)
{
    // The value is split again for each part asked for; an index past the last part gives an empty
    // text.
    std::vector<std::string> parts;
    bedrock::strSplit(value, " ", parts);
    return index < parts.size() ? parts[index] : std::string();
}

void applyBackground(const std::string& v, const ButtonImageSource& images, ButtonStyle& s)
{
    // A value that starts with '#' sets only the colour, and anything else sets only the picture;
    // the other field keeps what it had.
    if (!v.empty() && v[0] == '#')
        s.backgroundColor = parseColorText(v);
    else
        s.backgroundImage = loadPicture(v, images);
}

void applyBorder(const std::string& v, const ButtonImageSource&, ButtonStyle& s)
{
    // The value is "colour width radius": "#FF0000 2 4" gives red with a 2-pixel pen and a 4-pixel
    // radius. Missing parts give opaque black and 0, so a missing width means no border.
    s.borderColor = parseColorText(part(v, 0));
    s.borderWidth = std::atoi(part(v, 1).c_str());
    s.cornerRadius = std::atoi(part(v, 2).c_str());
}

void applyFont(const std::string& v, const ButtonImageSource&, ButtonStyle& s)
{
    // The family runs up to the first space and the size follows it: "Arial 12" gives Arial at 12.
    // With no space the whole value is the family and the size is 0.
    const std::size_t space = v.find(' ');
    s.fontFamily = v.substr(0, space);
    s.fontSize = space == std::string::npos ? 0 : std::atoi(v.c_str() + space + 1);
}

void applyPadding(const std::string& v, const ButtonImageSource&, ButtonStyle& s)
{
    s.offsetX = std::atoi(part(v, 0).c_str());
    s.offsetY = std::atoi(part(v, 1).c_str());
}

using KeyHandler = void (*)(const std::string&, const ButtonImageSource&, ButtonStyle&);

const std::map<std::string, KeyHandler>& keyHandlers()
{
    // Built once on first use. std::map walks its keys in sorted order, and each handler sets its
    // own fields, so the order of keys in the style string does not matter.
    static const std::map<std::string, KeyHandler> table = {
        {"background", applyBackground},
        {"icon", [](const std::string& v, const ButtonImageSource& i, ButtonStyle& s) {
             s.icon = loadPicture(v, i);
         }},
        {"text", [](const std::string& v, const ButtonImageSource&, ButtonStyle& s) { s.text = v; }},
        {"border", applyBorder},
        {"font", applyFont},
        {"pading", applyPadding},  // the key's spelling is part of the style strings
    };
    return table;
}

}  // namespace

std::uint32_t parseColorText(const std::string& text)
{
    // "#FF8000" gives 0xFFFF8000, and "#80FF8000" keeps its alpha of 0x80.
    if (text.size() == 7 && text[0] == '#')
        return 0xFF000000u | std::uint32_t(hexPair(text, 1)) << 16 |
               std::uint32_t(hexPair(text, 3)) << 8 | std::uint32_t(hexPair(text, 5));
    if (text.size() == 9 && text[0] == '#')
        return std::uint32_t(hexPair(text, 1)) << 24 | std::uint32_t(hexPair(text, 3)) << 16 |
               std::uint32_t(hexPair(text, 5)) << 8 | std::uint32_t(hexPair(text, 7));
    return 0xFF000000u;
}

bool applyButtonStyle(const std::string& styleText, const std::string& windowText,
                      const ButtonImageSource& images, ButtonStyle& style)
{
    std::string json = styleText;
    // Every apostrophe becomes a double quote, including any inside a value.
    std::replace(json.begin(), json.end(), '\'', '"');
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject())
        return false;
    // Every value is checked before any field changes, so an array, object, boolean or null in the
    // string leaves style untouched.
    for (const std::string& key : root.getMemberNames()) {
        const Json::Value& v = root[key];
        if (!v.isString() && !v.isNumeric())
            return false;
    }
    // Numbers pass through asString, so 'icon': 177 loads like '177'. Working on a copy means
    // style changes in one step at the end.
    ButtonStyle result = style;
    if (!root.isMember("text"))
        result.text = windowText;
    for (const auto& [key, handler] : keyHandlers()) {
        if (root.isMember(key))
            handler(root[key].asString(), images, result);
    }
    style = std::move(result);
    return true;
}

}  // namespace castora3
