// The settings pages' value tables: what a typed brush width, a stored frame
// rate, a tree item's data, a version and a link's text become.
#include <gtest/gtest.h>

#include "ui/SettingsValues.h"

namespace {
using namespace castora3;

// Each text is read from its leading number, after optional spaces and one sign, then held to
// 1..64. So "12px" gives 12, and "1e3" gives 1 because the exponent is not read. "- 5" and "abc"
// read no number and give 1. Values too large for an int saturate rather than wrap, so eleven
// nines land on 64 and twenty negative nines land on 1.
TEST(SettingsValuesTest, BrushTextReadsItsLeadingNumberClampedAndSaturated)
{
    const struct {
        const char* text;
        int size;
    } cases[] = {
        {"8", 8},   {"100", 64},         {"64", 64}, {"65", 64}, {"0", 1},      {"-5", 1},  {"abc", 1},
        {"", 1},    {"99999999999", 64}, {"12px", 12}, {" 7", 7}, {"+9", 9},    {"- 5", 1}, {"1e3", 1},
        {"-99999999999999999999", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brushSizeFromText(c.text), c.size) << '"' << c.text << '"';
}

TEST(SettingsValuesTest, FrameRateListsBothWays)
{
    // Stored live-stream rate -> index of "5", "10", "15", "20", "MAX".
    const std::pair<int, int> live[] = {{40, 4}, {25, 4}, {24, 3}, {23, 3}, {20, 3}, {19, 2}, {15, 2},
                                        {14, 1}, {10, 1}, {9, 0},  {7, 0},  {5, 0},  {0, 0},  {-12, 0}};
    for (const auto& [rate, index] : live)
        EXPECT_EQ(frameRateIndex(rate), index) << rate;
    // MAX is written back as 40, not as a further step of five.
    const int written[] = {5, 10, 15, 20, 40};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frameRateForIndex(i), written[i]);

    // Recording: "5", "10", "15", "20", nothing above.
    const std::pair<int, int> recorded[] = {{12, 1}, {0, 0}, {30, 3}, {20, 3}, {19, 2}, {-7, 0}, {5, 0}};
    for (const auto& [rate, index] : recorded)
        EXPECT_EQ(recordFrameRateIndex(rate), index) << rate;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(recordFrameRateForIndex(i), 5 * i + 5);
}

TEST(SettingsValuesTest, TreeItemDataOutsideThePagesShowsTheNearestPage)
{
    // The data is held to 1 through the page count given, here 5. 1LL << 40 still gives 5, so a
    // value past the int range does not wrap to a low page.
    const std::pair<long long, int> cases[] = {{0, 1}, {-4, 1}, {1, 1}, {3, 3}, {5, 5}, {6, 5}, {1LL << 40, 5}};
    for (const auto& [data, page] : cases)
        EXPECT_EQ(pagePosition(data, 5), page) << data;
}

TEST(SettingsValuesTest, VersionShowsThreeOfFourParts)
{
    // Only exactly four dot-separated numbers, each 0..65535, are accepted, and the fourth is
    // dropped. Three or five parts, a letter, a sign or 65536 all fall back to 0.0.0.
    const std::pair<const char*, const char*> cases[] = {
        {"3.3.4.0", "3.3.4"}, {"1.0.0.7", "1.0.0"}, {"65535.2.3.4", "65535.2.3"},
        {"", "0.0.0"},        {"3.3.4", "0.0.0"},   {"3.3.4.0.1", "0.0.0"},
        {"3.x.4.0", "0.0.0"}, {"65536.0.0.0", "0.0.0"}, {"-1.0.0.0", "0.0.0"},
    };
    for (const auto& [version, text] : cases)
        EXPECT_EQ(versionText(version), text) << version;
}

TEST(SettingsValuesTest, LinkMarkupAndChooserFilters)
{
    EXPECT_EQ(stripLinkMarkup("<a>https://example.org/</a>"), "https://example.org/");
    // Nested pairs are removed as well, and the text between them stays in place: "p" and "q" join
    // the address.
    EXPECT_EQ(stripLinkMarkup("<a>https://x.test/<a>p</a>q</a>"), "https://x.test/pq");
    // Markup that a removal puts together goes as well.
    EXPECT_EQ(stripLinkMarkup("x<<a>a>y<</a>/a>z"), "xyz");
    // The part before | becomes the label, and the semicolon-separated patterns follow it in
    // parentheses, separated by spaces. The trailing || adds nothing.
    EXPECT_EQ(nameFilterOf("CURSOR|*.ani;*.cur||"), "CURSOR (*.ani *.cur)");
    EXPECT_EQ(nameFilterOf("Image|*.jpg;*.png;*.bmp||"), "Image (*.jpg *.png *.bmp)");
    // Empty input gives empty output.
    EXPECT_EQ(nameFilterOf(""), "");
}

}  // namespace
