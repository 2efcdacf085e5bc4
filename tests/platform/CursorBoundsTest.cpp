// Animated cursor files: a file that plays large pictures in many steps is
// refused, since every step keeps its own copy of its picture.
#include "platform/Cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void add16(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void add32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void addTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
void addChunk(Bytes& b, const char* tag, const Bytes& body) {
    addTag(b, tag);
    add32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
}

// A .cur of one square 32-bit picture with its mask.
Bytes cursorFile(int side) {
    const std::uint32_t pixels = static_cast<std::uint32_t>(side * side * 4);
    const std::uint32_t mask = static_cast<std::uint32_t>((side + 31) / 32 * 4 * side);
    const std::uint32_t picture = 40 + pixels + mask;
    Bytes b;
    add16(b, 0), add16(b, 2), add16(b, 1);
    b.push_back(static_cast<std::uint8_t>(side == 256 ? 0 : side));
    b.push_back(static_cast<std::uint8_t>(side == 256 ? 0 : side));
    b.push_back(0), b.push_back(0);
    add16(b, 0), add16(b, 0), add32(b, picture), add32(b, 22);
    add32(b, 40), add32(b, static_cast<std::uint32_t>(side)), add32(b, static_cast<std::uint32_t>(2 * side));
    add16(b, 1), add16(b, 32);
    for (int i = 0; i < 6; ++i) add32(b, 0);
    b.resize(b.size() + pixels + mask, 0);
    return b;
}

// An .ani that plays its one picture in `steps` steps.
Bytes animatedFile(int side, std::uint32_t steps) {
    Bytes header;
    for (std::uint32_t v : {36u, 1u, steps, 0u, 0u, 0u, 0u, 6u, 1u}) add32(header, v);
    Bytes seq;
    for (std::uint32_t s = 0; s < steps; ++s) add32(seq, 0);
    Bytes frames;
    addTag(frames, "fram");
    addChunk(frames, "icon", cursorFile(side));
    Bytes body;
    addTag(body, "ACON");
    addChunk(body, "anih", header);
    addChunk(body, "seq ", seq);
    addChunk(body, "LIST", frames);
    Bytes file;
    addChunk(file, "RIFF", body);
    return file;
}

}  // namespace

TEST(CursorBounds, ManyStepsOfLargePicturesAreRefused) {
    struct Case {
        int side;
        std::uint32_t steps;
        bool loads;
    };
    const Case cases[] = {
        {256, 1, true},
        {32, 4096, true},   // the longest animation of ordinary cursors
        {256, 64, true},
        {256, 65, false},   // 65 copies of a 256x256 picture
        {128, 300, false},
    };
    for (const Case& c : cases) {
        const Bytes file = animatedFile(c.side, c.steps);
        const auto cursor = plat::parseCursor(file.data(), file.size());
        ASSERT_EQ(cursor.has_value(), c.loads) << c.side << "x" << c.side << " in " << c.steps << " steps";
        if (cursor) {
            EXPECT_EQ(cursor->frames.size(), c.steps);
            EXPECT_EQ(cursor->frames.back().image.width, c.side);
        }
    }
}
