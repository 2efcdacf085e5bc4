// The camera's conversion to BGRA: each format a camera delivers gives the
// right colour, at the device's size or another, the same on one thread or
// several, and a format or size it cannot take fails instead of aborting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "media/CameraFrameConverter.h"

namespace {
using castora3::CameraFrameConverter;
using castora3::CameraPicture;

// One frame in memory: packed formats use plane 0 only.
struct Frame {
    // Owns the bytes that picture's data pointers point into. A returned Frame keeps them valid
    // because moving a std::vector keeps its buffer, while a copy of a Frame would still point at
    // the source's planes.
    std::vector<std::uint8_t> planes[3];
    CameraPicture picture;
};

// Builds a w by h picture of one colour, where a, b, c are B, G, R for BGR24 and Y, U, V
// otherwise. YUYV422 packs two pixels into each Y U Y V group, so w must be even: 64x48 gives 1536
// groups, 6144 bytes and a linesize of 128.
Frame solid(int format, int w, int h, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    Frame f;
    CameraPicture& p = f.picture;
    p.width = w;
    p.height = h;
    p.format = format;
    if (format == AV_PIX_FMT_BGR24) {
        for (int i = 0; i < w * h; ++i)
            f.planes[0].insert(f.planes[0].end(), {a, b, c});
        p.linesize[0] = w * 3;
    } else if (format == AV_PIX_FMT_YUYV422) {
        for (int i = 0; i < w * h / 2; ++i)
            f.planes[0].insert(f.planes[0].end(), {a, b, a, c});
        p.linesize[0] = w * 2;
    } else {  // planar 4:2:2
        // Planar 4:2:2 keeps chroma at full height and half width, so 64x48 gives a 3072-byte Y
        // plane and two 1536-byte chroma planes.
        f.planes[0].assign(static_cast<std::size_t>(w) * h, a);
        f.planes[1].assign(static_cast<std::size_t>(w / 2) * h, b);
        f.planes[2].assign(static_cast<std::size_t>(w / 2) * h, c);
        p.linesize[0] = w;
        p.linesize[1] = p.linesize[2] = w / 2;
    }
    for (int i = 0; i < 3; ++i)
        p.data[i] = f.planes[i].empty() ? nullptr : f.planes[i].data();
    return f;
}

TEST(CameraFrameConverter, EachCameraFormatGivesItsColourAtAnySize)
{
    struct Case {
        const char* what;
        int format;
        std::uint8_t a, b, c;     // B G R, or Y U V
        int blue, green, red;     // expected BGRA
        int outW, outH;
    };
    // The YUYV422 expectations follow limited-range scaling: Y 128 gives (128 - 16) * 255 / 219 ≈
    // 130, Y 235 reaches 255, and Y 81 with U 90 and V 240 lands on pure red. The full-range JPEG
    // case keeps Y 235 as 235. The output sizes cover the 64x48 source at the same size, doubled
    // and halved.
    const Case cases[] = {
        {"BGR24 as it is", AV_PIX_FMT_BGR24, 0x30, 0x90, 0xD0, 0x30, 0x90, 0xD0, 64, 48},
        {"YUYV422 limited-range grey", AV_PIX_FMT_YUYV422, 128, 128, 128, 130, 130, 130, 64, 48},
        {"YUYV422 limited-range white", AV_PIX_FMT_YUYV422, 235, 128, 128, 255, 255, 255, 128, 96},
        {"YUYV422 red", AV_PIX_FMT_YUYV422, 81, 90, 240, 0, 0, 255, 32, 24},
        {"JPEG full-range light grey", AV_PIX_FMT_YUVJ422P, 235, 128, 128, 235, 235, 235, 64, 48},
    };
    for (const Case& c : cases) {
        Frame f = solid(c.format, 64, 48, c.a, c.b, c.c);
        CameraFrameConverter converter;
        // Prefilled with 0x55 so that any pixel the converter leaves unwritten keeps a wrong
        // value. None of the expected reds is within 3 of it.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.outW) * c.outH * 4, 0x55);
        ASSERT_TRUE(converter.convert(f.picture, out.data(), c.outW, c.outH)) << c.what;
        // This is the centre pixel: for 64x48 it starts at byte (24 * 64 + 32) * 4 = 6272.
        const std::uint8_t* px = out.data() + ((c.outH / 2) * c.outW + c.outW / 2) * 4;
        EXPECT_NEAR(px[0], c.blue, 3) << c.what;
        EXPECT_NEAR(px[1], c.green, 3) << c.what;
        EXPECT_NEAR(px[2], c.red, 3) << c.what;
        EXPECT_EQ(px[3], 255) << c.what;
        // The bottom-right pixel checks that writing reached the end of the destination and did
        // not stop at the middle.
        const std::uint8_t* last = out.data() + out.size() - 4;
        EXPECT_NEAR(last[2], c.red, 3) << c.what << ": the whole picture is written";
    }
}

TEST(CameraFrameConverter, SlicesOnSeveralThreadsGiveTheSamePicture)
{
    const int w = 640, h = 360;
    std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(w) * h * 2);
    // Random bytes make every row differ, and the fixed seed of 7 makes every run use the same
    // input.
    std::srand(7);
    for (auto& byte : yuyv)
        byte = static_cast<std::uint8_t>(std::rand());
    CameraPicture p;
    p.width = w;
    p.height = h;
    p.format = AV_PIX_FMT_YUYV422;
    p.data[0] = yuyv.data();
    p.linesize[0] = w * 2;
    std::vector<std::uint8_t> one(static_cast<std::size_t>(w) * h * 4), several(one.size());
    // The same class is built with 1 and with 3, which per the test name means one thread against
    // slices on several threads.
    CameraFrameConverter single(1), sliced(3);
    ASSERT_TRUE(single.convert(p, one.data(), w, h));
    ASSERT_TRUE(sliced.convert(p, several.data(), w, h));
    // The two outputs must be equal byte for byte, so any seam or gap between slices would show.
    EXPECT_EQ(one, several);
}

TEST(CameraFrameConverter, RefusesWhatItCannotConvert)
{
    Frame f = solid(AV_PIX_FMT_BGR24, 16, 16, 1, 2, 3);
    std::vector<std::uint8_t> out(16 * 16 * 4);
    CameraFrameConverter converter;
    CameraPicture unknown = f.picture;
    // Pixel format values outside the known set, then a source of width 0, then a destination of
    // width 0, must each give false.
    unknown.format = -1;
    EXPECT_FALSE(converter.convert(unknown, out.data(), 16, 16));
    unknown.format = 100000;
    EXPECT_FALSE(converter.convert(unknown, out.data(), 16, 16));
    CameraPicture empty = f.picture;
    empty.width = 0;
    EXPECT_FALSE(converter.convert(empty, out.data(), 16, 16));
    EXPECT_FALSE(converter.convert(f.picture, out.data(), 0, 16));
    // And works again afterwards.
    EXPECT_TRUE(converter.convert(f.picture, out.data(), 16, 16));
}

}  // namespace
