// The shared encoder set-up: the encoded size, the stream parameters from the
// settings, and packets that a phone's decoder accepts.
#include <gtest/gtest.h>

#include <vector>

#include "MediaTestSupport.h"
#include "media/PeerLiveStream.h"
#include "media/ScreenEncoder.h"

namespace {

TEST(ScreenEncoder, EncodedSizeIsCappedPerSideAndEven)
{
    struct Case {
        int w, h, ew, eh;
    };
    const Case cases[] = {
        {1280, 720, 1280, 720},   {2560, 1440, 1920, 1080}, {1920, 1200, 1920, 1080},
        {2560, 1600, 1920, 1080}, {1366, 768, 1366, 768},   {1367, 769, 1366, 768},
        {801, 1201, 800, 1080},   {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const EncodedSize size = ScreenEncoder::encodedSize(c.w, c.h);
        EXPECT_EQ(size.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.eh) << c.w << "x" << c.h;
    }
}

TEST(PeerLiveParameters, SettingsAreClampedAndDerived)
{
    struct Case {
        int frameRate, quality;
        int fps, q;
        std::int64_t bitRate;
        int period, gop;
    };
    const Case cases[] = {
        {5, 0, 5, 0, 256000, 200, 40},      {12, 1, 12, 1, 1024000, 83, 96},
        {40, 2, 40, 2, 6144000, 25, 320},   {3, -1, 5, 0, 256000, 200, 40},
        {41, 7, 40, 2, 6144000, 25, 320},   {12, 0, 12, 0, 512000, 83, 96},
    };
    for (const auto& c : cases) {
        const auto p = PeerLiveParameters::fromSettings(c.frameRate, c.quality);
        EXPECT_EQ(p.fps, c.fps) << c.frameRate;
        EXPECT_EQ(p.quality, c.q) << c.quality;
        EXPECT_EQ(p.bitRate, c.bitRate) << c.frameRate << "/" << c.quality;
        EXPECT_EQ(p.periodMs, c.period) << c.frameRate;
        EXPECT_EQ(p.gopSize, c.gop) << c.frameRate;
    }
}

TEST(ScreenEncoder, RefusesToOpenWithoutAPicture)
{
    ScreenEncoder encoder;
    EncoderSettings settings;
    EXPECT_FALSE(encoder.open(settings, 0, 0));
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_FALSE(encoder.encode([](const EncodedPacket&) {}));
}

TEST(ScreenEncoder, OddScreenIsScaledToEvenAndDecodes)
{
    const int sourceWidth = 99, sourceHeight = 61;
    const EncodedSize size = ScreenEncoder::encodedSize(sourceWidth, sourceHeight);
    EncoderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    ScreenEncoder encoder;
    ASSERT_TRUE(encoder.open(settings, sourceWidth, sourceHeight));

    std::vector<std::uint8_t> screen(static_cast<std::size_t>(sourceWidth) * sourceHeight * 4, 0x80);
    mediatest::H264Checker phone;
    bool firstIsKey = false;
    int packets = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(encoder.scale(screen.data(), sourceWidth * 4));
        ASSERT_TRUE(encoder.encode([&](const EncodedPacket& packet) {
            if (packets++ == 0)
                firstIsKey = packet.keyFrame;
            EXPECT_TRUE(phone.feed({packet.data, packet.data + packet.size}));
        }));
    }
    EXPECT_EQ(packets, 5);  // zero latency: one packet per picture, none held back
    EXPECT_TRUE(firstIsKey);
    EXPECT_EQ(phone.pictures, 5);
    EXPECT_EQ(phone.width, 98);
    EXPECT_EQ(phone.height, 60);
}

}  // namespace
