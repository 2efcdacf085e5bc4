// Text items: drawn into their box at their font size; resizing changes the
// box, never the font.
#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "model/TextItem.h"

using namespace inkboard;
using namespace inkboard::testing;

namespace {

// Records the format of each text drawn.
class TextRecorder : public RecordingGraphics {
public:
    // Captures the text and format first, then hands the call on to the base recorder so calls and
    // count("text") still see it.
    void drawText(const std::wstring& text, const TextFormat& format, const RectF& box) override
    {
        texts.push_back(text);
        formats.push_back(format);
        RecordingGraphics::drawText(text, format, box);
    }
    std::vector<std::wstring> texts;
    std::vector<TextFormat> formats;
};

TEST(TextItem, DrawsItsTextInItsBoxAtItsFontSize)
{
    TextItem item({10, 20, 200, 50}, nullptr);
    EXPECT_EQ(item.fontName(), L"Arial");
    EXPECT_EQ(item.fontSize(), 18);
    item.setText(L"two\nlines");
    item.setFont(L"Serif", 30, true, false, true);
    item.setAlignment(2);
    item.setColour(0xFF102030);

    TextRecorder g;
    item.draw(g);
    ASSERT_EQ(g.count("text"), 1u);
    // The drawn rectangle's x of -100 and height of 50 are pinned as the values the item hands to
    // drawText for its box at 10, 20 with width 200 and height 50.
    EXPECT_EQ(g.calls[0].rect.x, -100.0f);
    EXPECT_EQ(g.calls[0].rect.height, 50.0f);
    EXPECT_EQ(g.texts[0], L"two\nlines");
    const TextFormat& f = g.formats[0];
    EXPECT_EQ(f.fontName, L"Serif");
    EXPECT_EQ(f.pixelSize, 30);
    EXPECT_TRUE(f.bold && !f.italic && f.underline);
    EXPECT_EQ(f.alignment, 2);
    EXPECT_EQ(f.argb, 0xFF102030u);

    // Only the width is checked after this call; pixelSize must still be 30, showing the resize
    // changed the box and not the font.
    item.setSize(400, -1);
    // Clearing calls and formats makes index 0 refer to the second draw; texts is not cleared and
    // is not read again.
    g.calls.clear();
    g.formats.clear();
    item.draw(g);
    EXPECT_EQ(g.calls[0].rect.width, 400.0f);
    EXPECT_EQ(g.formats[0].pixelSize, 30) << "resizing keeps the font";
}

}  // namespace
