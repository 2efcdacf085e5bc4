// Cursor files: the program's own themes load, damaged files load as nothing,
// and the theme table installs, skips or restores as asked.
#include "net/SystemCursor.h"
#include "platform/Cursor.h"
#include "platform/testing/RecordingDevices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Theme directory under the source tree named by CASTORA_SOURCE_DIR.
const std::string kThemeDir = std::string(CASTORA_SOURCE_DIR) + "/castora3/res/cursor";

std::vector<std::uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector, which the truncation test asserts
    // against.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Writes v little-endian into the four bytes starting at at; those bytes must already exist in
    // b.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::optional<plat::CursorData> parse(const std::vector<std::uint8_t>& b) {
    // Parses from memory, so tests can feed edited or cut copies without writing any files.
    return plat::parseCursor(b.data(), b.size());
}

// Offset of the first chunk with this tag in a RIFF file (searching bytes).
std::size_t findTag(const std::vector<std::uint8_t>& b, const char* tag) {
    // Plain byte search; returns 0 when no match is found.
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, tag, 4) == 0) return i;
    return 0;
}

}  // namespace

TEST(CursorFile, TheProgramsThemesLoad) {
    // Indexes 0 to 7 each name a file; .ani files must load as animated, and every frame must be
    // 32 by 32 with one ARGB value per pixel, 1024 in all.
    for (int i = 0; i < 8; ++i) {
        const std::string name = castora3::CursorThemes::themeFile(i);
        const auto cursor = plat::loadCursorFile(kThemeDir + "/" + name);
        ASSERT_TRUE(cursor) << name;
        EXPECT_EQ(cursor->animated(), name.ends_with(".ani")) << name;
        for (const auto& f : cursor->frames) {
            EXPECT_EQ(f.image.width, 32);
            EXPECT_EQ(f.image.height, 32);
            EXPECT_EQ(f.image.argb.size(), 32u * 32u);
            if (cursor->animated()) {
                EXPECT_GT(f.delayMs, 0);
            }
        }
    }
}

TEST(CursorFile, StaticCursorKeepsHotSpotAndTransparency) {
    const auto dot = plat::loadCursorFile(kThemeDir + "/4.cur");
    ASSERT_TRUE(dot);
    const auto& img = dot->frames[0].image;
    // The hot spot at 16, 16 is taken from the file, not from the image size.
    EXPECT_EQ(img.hotX, 16);
    EXPECT_EQ(img.hotY, 16);
    EXPECT_EQ(img.argb[0] >> 24, 0u);                   // corner: transparent
    EXPECT_EQ(img.argb[16 * 32 + 18] >> 24, 255u);      // dot: opaque
}

TEST(CursorFile, EveryTruncationLoadsAsNothing) {
    for (const char* name : {"/0.cur", "/1.ani"}) {
        const auto bytes = readFile(kThemeDir + name);
        ASSERT_FALSE(bytes.empty());
        // Tries every length up to 200, then every 61st, so each byte of the headers is cut at
        // least once while large files stay quick.
        for (std::size_t len = 0; len < bytes.size(); len += (len < 200 ? 1 : 61)) {
            std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
            // A RIFF size that still names the whole file must not read past the cut.
            ASSERT_FALSE(parse(cut)) << name << " cut at " << len;
        }
    }
}

TEST(CursorFile, DamagedFieldsLoadAsNothing) {
    const auto cur = readFile(kThemeDir + "/0.cur");
    const auto ani = readFile(kThemeDir + "/3.ani");
    ASSERT_TRUE(parse(cur));
    ASSERT_TRUE(parse(ani));
    // Skips the chunk's 4-byte tag and 4-byte length, so anih points at its data and anih - 4 is
    // the length field that the "anih too short" case shrinks to 8.
    const std::size_t anih = findTag(ani, "anih") + 8;
    // list + 4 is that chunk's length field, which the last two cases push past the end of the
    // file.
    const std::size_t list = findTag(ani, "LIST");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Takes the bytes by value so each case edits its own copy of the file.
    auto edit = [](std::vector<std::uint8_t> b, auto change) {
        change(b);
        return b;
    };
    // Offsets in the .cur copy follow the case names: type at 2, entry count at 4, picture size at
    // 14, offset at 18, and bitmap fields from 22 (width +4, height +8, bits +14, compression
    // +16); in the .ani copy, frames are at anih + 4, steps at + 8 and flags at + 32.
    const Case cases[] = {
        {"no entries", edit(cur, [](auto& b) { b[4] = 0; })},
        {"icon type 3", edit(cur, [](auto& b) { b[2] = 3; })},
        {"picture offset past the end", edit(cur, [](auto& b) { put32(b, 18, 0xFFFFFFF0u); })},
        {"picture size past the end", edit(cur, [](auto& b) { put32(b, 14, 0x7FFFFFFFu); })},
        {"bitmap width 0", edit(cur, [](auto& b) { put32(b, 22 + 4, 0); })},
        {"bitmap width huge", edit(cur, [](auto& b) { put32(b, 22 + 4, 100000); })},
        {"bitmap height odd", edit(cur, [](auto& b) { put32(b, 22 + 8, 63); })},
        {"bitmap height negative", edit(cur, [](auto& b) { put32(b, 22 + 8, 0xFFFFFFC0u); })},
        {"7 bits per pixel", edit(cur, [](auto& b) { b[22 + 14] = 7; })},
        {"compressed bitmap", edit(cur, [](auto& b) { put32(b, 22 + 16, 1); })},
        {"bitmap header larger than the picture", edit(cur, [](auto& b) { put32(b, 22, 0x10000); })},
        {"more frames than icons", edit(ani, [&](auto& b) { put32(b, anih + 4, 9); })},
        {"more steps than frames", edit(ani, [&](auto& b) { put32(b, anih + 8, 9); })},
        {"frames flag off", edit(ani, [&](auto& b) { put32(b, anih + 32, 0); })},
        {"anih too short", edit(ani, [&](auto& b) { put32(b, anih - 4, 8); })},
        {"chunk length past the end", edit(ani, [&](auto& b) { put32(b, list + 4, 0xFFFFFFFFu); })},
        {"list length past the end", edit(ani, [&](auto& b) { put32(b, list + 4, static_cast<std::uint32_t>(b.size())); })},
    };
    for (const Case& c : cases) EXPECT_FALSE(parse(c.bytes)) << c.name;
}

TEST(CursorFile, SequenceAndRateChunksShapeTheAnimation) {
    auto ani = readFile(kThemeDir + "/5.ani");  // 6 frames
    // Append "seq " (3 steps: 5, 0, 5) and "rate" (3 steps) chunks, and fix the sizes.
    auto chunk = [&](const char* tag, std::vector<std::uint32_t> values) {
        std::vector<std::uint8_t> c(tag, tag + 4);
        c.resize(8 + values.size() * 4);
        put32(c, 4, static_cast<std::uint32_t>(values.size() * 4));
        for (std::size_t i = 0; i < values.size(); ++i) put32(c, 8 + i * 4, values[i]);
        return c;
    };
    // Each variant appends the two chunks, rewrites the RIFF size at offset 4 as the file size
    // minus 8, and sets the step count at anih data + 8 to 3 to match.
    auto withSeq = [&](std::vector<std::uint32_t> seq) {
        auto b = ani;
        for (const auto& c : {chunk("seq ", seq), chunk("rate", {6, 12, 60})}) b.insert(b.end(), c.begin(), c.end());
        put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
        put32(b, findTag(b, "anih") + 8 + 8, 3);  // nSteps
        return b;
    };
    // Rates 6, 12 and 60 come out as 100, 200 and 1000 ms, one unit being a sixtieth of a second;
    // steps 5 and 5 name the same frame, so frames 0 and 2 share their pixels.
    const auto played = parse(withSeq({5, 0, 5}));
    ASSERT_TRUE(played);
    ASSERT_EQ(played->frames.size(), 3u);
    EXPECT_EQ(played->frames[0].delayMs, 100);
    EXPECT_EQ(played->frames[1].delayMs, 200);
    EXPECT_EQ(played->frames[2].delayMs, 1000);
    EXPECT_EQ(played->frames[0].image.argb, played->frames[2].image.argb);
    // Frame 6 does not exist in a file of 6 frames, numbered 0 to 5.
    EXPECT_FALSE(parse(withSeq({5, 6, 0}))) << "a step naming a frame that does not exist";
}

TEST(CursorThemes, IndexesInstallSkipOrRestore) {
    auto cursor = std::make_shared<plat::testing::RecordingCursor>();
    std::string custom;
    const std::string dir = std::string(::testing::TempDir()) + "/themes-bad";
    castora3::CursorThemes themes(cursor, kThemeDir, [&] { return custom; });
    // Indexes 0 and 3 map to built-in files; 8 takes its path from the lambda and fails while that
    // path is empty or not a cursor.
    EXPECT_TRUE(themes.set(0));
    EXPECT_TRUE(themes.set(3));
    EXPECT_FALSE(themes.set(8));  // no custom file: nothing changes
    custom = kThemeDir + "/../tools/make_cursors.py";
    EXPECT_FALSE(themes.set(8));  // not a cursor: nothing changes
    custom = kThemeDir + "/4.cur";
    EXPECT_TRUE(themes.set(8));
    // installed gains one entry per successful set; the two failed sets add none.
    EXPECT_EQ(cursor->installed, (std::vector<std::size_t>{1, 8, 1}));
    // Each of 9, 10 and -1 restores the cursor, once per call.
    for (int index : {9, 10, -1}) themes.set(index);
    EXPECT_EQ(cursor->restores, 3);

    // A theme directory that does not exist makes set fail without installing anything.
    castora3::CursorThemes missing(cursor, "/nonexistent", {});
    EXPECT_FALSE(missing.set(1));
    EXPECT_EQ(cursor->installed.size(), 3u);
}
