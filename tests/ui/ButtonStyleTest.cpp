// MyButton's style strings: each key, colour texts, and the strings that must
// leave a style untouched.
#include <gtest/gtest.h>

#include <QImage>

#include "ui/ButtonStyle.h"

namespace {
using namespace castora3;

// Records every image the style asks for, in order, as "res:<id>" or "file:<path>". The resource
// loader hands back a 4×4 image for any id but 404, and the file loader always hands back null, so
// a non-null image in a result can only have come through the resource loader.
struct Loader {
    std::vector<std::string> asked;
    ButtonImageSource source()
    {
        ButtonImageSource s;
        s.resource = [this](int id) -> ButtonImage {
            asked.push_back("res:" + std::to_string(id));
            return id == 404 ? nullptr : std::make_shared<QImage>(4, 4, QImage::Format_ARGB32);
        };
        s.file = [this](const std::string& path) -> ButtonImage {
            asked.push_back("file:" + path);
            return nullptr;
        };
        return s;
    }
};

// A six-digit text gets an opaque alpha of FF, eight digits carry their own alpha, and a text of
// the wrong length, an empty one or one with non-hex digits all read as opaque black, 0xFF000000.
TEST(ButtonStyleTest, ColourTexts)
{
    struct Case {
        const char* text;
        std::uint32_t argb;
    };
    const Case cases[] = {
        {"#4c81d1", 0xFF4C81D1}, {"#804c81d1", 0x804C81D1}, {"#4c81d", 0xFF000000},
        {"", 0xFF000000},        {"#FFFFFF", 0xFFFFFFFF},   {"#zz0000", 0xFF000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseColorText(c.text), c.argb) << c.text;
}

// The 'border' value reads as colour, width and corner radius, and 'pading' as x then y offset.
// The 'text' key wins over the window text passed in. In 'Noto Sans 14' the part after the family
// is not a number, and the test expects the size to stay 0.
TEST(ButtonStyleTest, KeysFillTheirFields)
{
    Loader loader;
    ButtonStyle s;
    ASSERT_TRUE(applyButtonStyle(
        "{'background': '#4c81d1', 'border': '#000000 0 0', 'icon': '177', 'font': 'Noto Sans 14', "
        "'pading': '3 -2', 'text': 'OK'}",
        "window", loader.source(), s));
    EXPECT_EQ(s.backgroundColor, 0xFF4C81D1u);
    EXPECT_EQ(s.backgroundImage, nullptr);
    EXPECT_EQ(s.borderColor, 0xFF000000u);
    EXPECT_EQ(s.borderWidth, 0);
    EXPECT_EQ(s.cornerRadius, 0);
    ASSERT_NE(s.icon, nullptr);
    EXPECT_EQ(s.fontFamily, "Noto");  // the family ends at the first space
    EXPECT_EQ(s.fontSize, 0);
    EXPECT_EQ(s.offsetX, 3);
    EXPECT_EQ(s.offsetY, -2);
    EXPECT_EQ(s.text, "OK");
    EXPECT_EQ(loader.asked, std::vector<std::string>{"res:177"});
}

// A fresh style and loader for each case, so no case sees images or fields left by the one before.
TEST(ButtonStyleTest, ValuesReadPartByPart)
{
    struct Case {
        const char* style;
        std::function<bool(const ButtonStyle&)> check;
    };
    const Case cases[] = {
        {"{'font': 'Arial'}", [](const ButtonStyle& s) { return s.fontFamily == "Arial" && s.fontSize == 0; }},
        {"{'font': 'Arial 12'}", [](const ButtonStyle& s) { return s.fontSize == 12; }},
        {"{'border': '#ff0000 2'}",
         [](const ButtonStyle& s) { return s.borderColor == 0xFFFF0000 && s.borderWidth == 2 && s.cornerRadius == 0; }},
        {"{'border': '#ff0000 1 6'}", [](const ButtonStyle& s) { return s.cornerRadius == 6; }},
        {"{'icon': 177}", [](const ButtonStyle& s) { return s.icon != nullptr; }},  // a number is its text
        {"{'icon': '0'}", [](const ButtonStyle& s) { return s.icon == nullptr; }},  // 0 names a file
        {"{'icon': '404'}", [](const ButtonStyle& s) { return s.icon == nullptr; }},
        {"{'background': '12abc'}", [](const ButtonStyle& s) { return s.backgroundImage != nullptr; }},
        {"{'background': '/tmp/none.png'}", [](const ButtonStyle& s) { return s.backgroundImage == nullptr; }},
        {"{'pading': '7'}", [](const ButtonStyle& s) { return s.offsetX == 7 && s.offsetY == 0; }},
    };
    for (const Case& c : cases) {
        Loader loader;
        ButtonStyle s;
        ASSERT_TRUE(applyButtonStyle(c.style, "", loader.source(), s)) << c.style;
        EXPECT_TRUE(c.check(s)) << c.style;
    }
}

// An empty object changes only the text, which it takes from the window. A background set
// beforehand stays, and the font and border keep the values the test expects of a fresh
// ButtonStyle.
TEST(ButtonStyleTest, EmptyObjectTakesTheWindowTextAndKeepsTheRest)
{
    Loader loader;
    ButtonStyle s;
    s.backgroundColor = 0xFF112233;
    ASSERT_TRUE(applyButtonStyle("{}", "Menu", loader.source(), s));
    EXPECT_EQ(s.text, "Menu");
    EXPECT_EQ(s.backgroundColor, 0xFF112233u);
    EXPECT_EQ(s.fontFamily, "Arial");
    EXPECT_EQ(s.fontSize, 10);
    EXPECT_EQ(s.borderWidth, -1);
}

// These cover text that is not JSON, a top-level array, values of the wrong kind and an empty
// string. The first case holds a valid background before the bad icon, yet the colour stays 0 and
// no image is asked for, so the whole string is checked before any field is written.
TEST(ButtonStyleTest, RejectedStringsChangeNothing)
{
    const char* rejected[] = {
        "not json", "['#fff']", "{'background': '#ffffff', 'icon': true}",
        "{'text': {'a': 1}}", "{'background': null}", "",
    };
    for (const char* text : rejected) {
        Loader loader;
        ButtonStyle s;
        s.text = "kept";
        EXPECT_FALSE(applyButtonStyle(text, "window", loader.source(), s)) << text;
        EXPECT_EQ(s.text, "kept") << text;
        EXPECT_EQ(s.backgroundColor, 0u) << text;
        EXPECT_TRUE(loader.asked.empty()) << text;
    }
}

}  // namespace
