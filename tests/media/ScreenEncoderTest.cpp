// The shared encoder set-up: the encoded size, the stream parameters from the
// settings, the colour conversion, and packets that a phone's decoder and a
// muxer accept.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MediaTestSupport.h"
#include "media/PeerLiveStream.h"
#include "media/ScreenEncoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// A screen with smooth gradients, text-like stripes and a few soft boxes.
std::vector<std::uint8_t> testScreen(int width, int height)
{
    // Rows are packed with no padding, so the stride is width * 4 bytes, which the callers pass to
    // scale and to swscale.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            // Blue ramps from 0 to 255 across the row. max(1, width - 1) keeps a one-pixel-wide
            // screen from dividing by zero. At width 640, x = 639 gives 639 * 255 / 639 = 255.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            // Red follows a sine along the diagonal, so it stays within 28..228.
            p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) / 23.0));
            p[3] = 255;
            // Cells of 40x30 pixels whose column plus row index is a multiple of 5 become the
            // boxes. Their blue drops to a quarter, and their red moves into 205..245 (200 + 28/5
            // up to 200 + 228/5).
            if ((x / 40 + y / 30) % 5 == 0) {
                p[0] = static_cast<std::uint8_t>(p[0] / 4);
                p[2] = static_cast<std::uint8_t>(200 + p[2] / 5);
            }
        }
    }
    return bgra;
}

// Each plane is read through its own stride, so padding past width never enters the mean squared
// difference.
double planePsnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width, int height)
{
    double squares = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = static_cast<double>(a[y * strideA + x]) - b[y * strideB + x];
            squares += d * d;
        }
    const double mse = squares / (static_cast<double>(width) * height);
    // Identical planes give mse 0, which is reported as 99 instead of infinity. An mse of about
    // 6.5 gives 10 * log10(65025 / 6.5) ≈ 40 dB, the threshold used below.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The conversion the encoder used to make: swscale, fast bilinear, default
// (BT.601, limited range) coefficients.
AVFrame* swscaleReference(const std::vector<std::uint8_t>& bgra, int sw, int sh, int dw, int dh)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = dw;
    frame->height = dh;
    // Alignment 0 lets libavutil pick the default, so linesize may exceed the width. That is why
    // planePsnr takes strides.
    av_frame_get_buffer(frame, 0);
    // When the destination size equals the source size, only the colour conversion happens.
    // Otherwise the picture is also scaled, here bilinearly.
    SwsContext* sws = sws_getContext(sw, sh, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR,
                                     nullptr, nullptr, nullptr);
    // One packed BGRA plane whose stride matches testScreen's layout.
    const std::uint8_t* planes[1] = {bgra.data()};
    const int strides[1] = {sw * 4};
    // All sh source rows go through in one call. The caller owns the returned frame and frees it
    // with av_frame_free.
    sws_scale(sws, planes, strides, 0, sh, frame->data, frame->linesize);
    sws_freeContext(sws);
    return frame;
}

TEST(ScreenEncoder, ConversionMatchesTheSwscalePicture)
{
    struct Case {
        int sw, sh;
    };
    // Same size (the common case) and a screen above the cap. (An odd screen
    // is left out: swscale smears the last chroma column there.)
    const Case cases[] = {{640, 360}, {2560, 1440}};
    for (const auto& c : cases) {
        const EncodedSize size = ScreenEncoder::encodedSize(c.sw, c.sh);
        EncoderSettings settings;
        settings.width = size.width;
        settings.height = size.height;
        ScreenEncoder encoder;
        // open takes the encoded size from the settings and the source size separately; scale maps
        // the one onto the other.
        ASSERT_TRUE(encoder.open(settings, c.sw, c.sh));
        const auto screen = testScreen(c.sw, c.sh);
        ASSERT_TRUE(encoder.scale(screen.data(), c.sw * 4));
        // The converted picture is read straight after scale, before any encode. It stays the
        // encoder's, so only the reference is freed below.
        const AVFrame* ours = encoder.picture();
        AVFrame* reference = swscaleReference(screen, c.sw, c.sh, size.width, size.height);
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma planes are half each side, rounded up: 1920x1080 gives 960x540.
            const int w = plane == 0 ? size.width : (size.width + 1) / 2;
            const int h = plane == 0 ? size.height : (size.height + 1) / 2;
            const double psnr = planePsnr(ours->data[plane], ours->linesize[plane], reference->data[plane],
                                          reference->linesize[plane], w, h);
            EXPECT_GT(psnr, 40.0) << c.sw << "x" << c.sh << " plane " << plane;
        }
        av_frame_free(&reference);
    }
}

TEST(ScreenEncoder, EncodedSizeIsCappedPerSideAndEven)
{
    struct Case {
        int w, h, ew, eh;
    };
    // A size within 1920x1080 is kept. A larger side is clamped on its own, so aspect is not kept:
    // 1920x1200 becomes 1920x1080. Each side is then rounded down to even: 1367x769 becomes
    // 1366x768, and 801x1201 becomes 800x1080. 0x0 stays 0x0.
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
    // Frame rate is clamped into 5..40 (3 becomes 5, 41 becomes 40) and quality into 0..2.
    // periodMs is 1000 / fps in integers (1000 / 12 = 83), and each row's gopSize is eight times
    // its fps. At 12 fps the bit rate doubles from quality 0 to 1: 512000 to 1024000.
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
    // A zero-size source gives nothing to scale from, so open fails. The encoder then stays
    // closed, and encode on it returns false.
    EXPECT_FALSE(encoder.open(settings, 0, 0));
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_FALSE(encoder.encode([](const EncodedPacket&) {}));
}

TEST(ScreenEncoder, OddScreenIsScaledToEvenAndDecodes)
{
    // Both sides are odd; encodedSize rounds them down to the 98x60 that the decoder reports
    // below.
    const int sourceWidth = 99, sourceHeight = 61;
    const EncodedSize size = ScreenEncoder::encodedSize(sourceWidth, sourceHeight);
    EncoderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    ScreenEncoder encoder;
    ASSERT_TRUE(encoder.open(settings, sourceWidth, sourceHeight));

    // Every byte is 0x80, alpha included: a flat grey screen.
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(sourceWidth) * sourceHeight * 4, 0x80);
    // The checker decodes each packet as a phone would, and counts the pictures and the size it
    // sees.
    mediatest::H264Checker phone;
    bool firstIsKey = false;
    int packets = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(encoder.scale(screen.data(), sourceWidth * 4));
        ASSERT_TRUE(encoder.encode([&](const EncodedPacket& packet) {
            // Only the first packet's key flag is kept; a decoder needs a key frame before
            // anything else.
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

TEST(ScreenEncoder, RecorderFeaturesGlobalHeaderFrameTimesAndDrain)
{
    EncoderSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.fps = 10;
    settings.gopSize = 50;
    // With a global header, the stream headers go to extradata for the container instead of into
    // the packets. The time base of 1/90000 makes the pts below 90 kHz ticks.
    settings.globalHeader = true;
    settings.timeBase = {1, 90000};
    ScreenEncoder encoder;
    ASSERT_TRUE(encoder.open(settings, 64, 48));
    EXPECT_FALSE(encoder.extradata().empty());  // the stream headers, for the container
    EXPECT_EQ(encoder.timeBase().num, 1);
    EXPECT_EQ(encoder.timeBase().den, 90000);

    const auto screen = testScreen(64, 48);
    // The steps are uneven: 9000, 12000, 6000 and 13000 ticks. Packets must carry these given
    // times rather than times spaced by fps.
    std::vector<std::int64_t> given = {0, 9000, 21000, 27000, 40000};
    std::vector<EncodedPacket> packets;
    auto keep = [&](const EncodedPacket& p) { packets.push_back(p); };
    for (std::int64_t pts : given) {
        ASSERT_TRUE(encoder.scale(screen.data(), 64 * 4));
        ASSERT_TRUE(encoder.encode(pts, keep));
    }
    // Drain flushes whatever the encoder held. Each picture must yield exactly one packet overall.
    ASSERT_TRUE(encoder.drain(keep));
    ASSERT_EQ(packets.size(), given.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].pts, given[i]);
        EXPECT_EQ(packets[i].dts, given[i]);  // no B-frames: decoded in presentation order
    }
    EXPECT_TRUE(packets.front().keyFrame);
    // Once drained, the encoder refuses further pictures.
    EXPECT_FALSE(encoder.encode(50000, keep));  // the stream has ended

    // The live streams keep their headers in band.
    EncoderSettings live = settings;
    live.globalHeader = false;
    // With an empty time base, the encoder falls back to 1/fps: 1/10 here, as the den check shows.
    live.timeBase = {};
    ScreenEncoder liveEncoder;
    ASSERT_TRUE(liveEncoder.open(live, 64, 48));
    EXPECT_TRUE(liveEncoder.extradata().empty());
    EXPECT_EQ(liveEncoder.timeBase().den, 10);
}

}  // namespace
