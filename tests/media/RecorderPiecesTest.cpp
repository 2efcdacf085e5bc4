// The recorder's parts that need no screen and no sound server: its settings,
// the watermark blend, the video timeline, the audio track's framing, the
// voice decoder, the capture thread over a scripted sound server, and what a
// rewrite cut short leaves behind.
#include <gtest/gtest.h>

#include <QImage>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "MediaTestSupport.h"
#include "RecorderTestSupport.h"
#include "ThreadRefusal.h"
#include "bedrock/Bedrock.h"
#include "media/AudioInputInterface.h"
#include "media/AudioTrackEncoder.h"
#include "media/RecordTimeline.h"
#include "media/RecordingFinisher.h"
#include "media/ScreenRecorder.h"
#include "media/VoiceDecoder.h"
#include "media/Watermark.h"
#include "platform/testing/ScriptedAudioCapture.h"

namespace {

TEST(RecordParameters, SettingsAreClampedAndTheBitRateFollowsTheScreen)
{
    struct Case {
        int frameRate, quality;
        int fps, q;
        std::int64_t bitRate;  // at 1920x1080
    };
    const Case cases[] = {
        {10, 0, 10, 0, 518400}, {10, 1, 10, 1, 1036800}, {10, 2, 10, 2, 2073600}, {10, 3, 10, 3, 4147200},
        {30, -3, 25, 0, 518400}, {2, 9, 5, 3, 4147200},  {25, 1, 25, 1, 1036800}, {5, 1, 5, 1, 1036800},
    };
    for (const auto& c : cases) {
        const RecordParameters p = RecordParameters::fromSettings(c.frameRate, c.quality);
        EXPECT_EQ(p.fps, c.fps) << c.frameRate;
        EXPECT_EQ(p.quality, c.q) << c.quality;
        EXPECT_EQ(p.bitRate(1920, 1080), c.bitRate) << c.quality;
    }
    // Cut toward zero: 0.25 x 1366 x 767 = 261930.5
    EXPECT_EQ(RecordParameters::fromSettings(10, 0).bitRate(1366, 767), 261930);
}

// A frame of one colour, 4 bytes a pixel, with some padding at each row's end.
struct Frame {
    int width, height, lineSize;
    std::vector<std::uint8_t> bytes;
    Frame(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
        : width(w), height(h), lineSize(w * 4 + 8), bytes(static_cast<std::size_t>(lineSize) * h, 0xEE)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = at(x, y);
                p[0] = b, p[1] = g, p[2] = r, p[3] = 0x42;
            }
    }
    std::uint8_t* at(int x, int y) { return bytes.data() + static_cast<std::size_t>(y) * lineSize + x * 4; }
};

Watermark solidMark(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a)
{
    Watermark mark;
    mark.width = w;
    mark.height = h;
    for (int i = 0; i < w * h; ++i)
        mark.bgra.insert(mark.bgra.end(), {b, g, r, a});
    return mark;
}

TEST(Watermark, BlendSitsFlushTopRightAndOnlyWhenSmallerThanTheFrame)
{
    struct Case {
        int markWidth, markHeight;
        bool drawn;
    };
    const Case cases[] = {{20, 10, false}, {19, 10, false}, {20, 9, false}, {19, 9, true}, {5, 3, true}};
    for (const auto& c : cases) {
        Frame frame(20, 10, 0, 0, 0);
        const Frame before = frame;
        const Watermark mark = solidMark(c.markWidth, c.markHeight, 255, 255, 255, 255);
        EXPECT_EQ(blendWatermark(frame.bytes.data(), 20, 10, frame.lineSize, mark), c.drawn)
            << c.markWidth << "x" << c.markHeight;
        if (!c.drawn) {
            EXPECT_EQ(frame.bytes, before.bytes);
            continue;
        }
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = y < c.markHeight && x >= 20 - c.markWidth;
                EXPECT_EQ(frame.at(x, y)[1], inside ? 255 : 0) << x << "," << y;
                EXPECT_EQ(frame.at(x, y)[3], 0x42);  // the frame's fourth byte stays
            }
        // Padding past each row is never written.
        EXPECT_EQ(frame.bytes[20 * 4], 0xEE);
    }
}

TEST(Watermark, AlphaWeighsThePictureAgainstTheFrame)
{
    // A picture without alpha is drawn at half strength: white over black gives 127.
    QImage opaque(4, 2, QImage::Format_RGB32);
    opaque.fill(Qt::white);
    const Watermark half = Watermark::fromImage(opaque);
    ASSERT_EQ(half.width, 4);
    EXPECT_EQ(half.bgra[3], Watermark::kOpaqueAlpha);
    Frame frame(8, 4, 0, 0, 0);
    ASSERT_TRUE(blendWatermark(frame.bytes.data(), 8, 4, frame.lineSize, half));
    EXPECT_EQ(frame.at(7, 0)[0], 127);
    EXPECT_EQ(frame.at(4, 1)[2], 127);
    EXPECT_EQ(frame.at(3, 0)[0], 0);

    // With alpha the picture's own alpha counts, not premultiplied.
    QImage translucent(2, 1, QImage::Format_ARGB32);
    translucent.setPixel(0, 0, qRgba(200, 100, 0, 51));
    translucent.setPixel(1, 0, qRgba(10, 20, 30, 0));
    const Watermark own = Watermark::fromImage(translucent);
    EXPECT_EQ(own.bgra[2], 200);
    EXPECT_EQ(own.bgra[3], 51);
    Frame grey(4, 2, 100, 100, 100);
    ASSERT_TRUE(blendWatermark(grey.bytes.data(), 4, 2, grey.lineSize, own));
    EXPECT_EQ(grey.at(2, 0)[2], (200 * 51 + 100 * 204) / 255);  // red
    EXPECT_EQ(grey.at(2, 0)[0], (0 * 51 + 100 * 204) / 255);    // blue
    EXPECT_EQ(grey.at(3, 0)[1], 100);                            // fully transparent
}

TEST(RecordTimeline, PausesLeaveNoGapAndTimesOnlyRise)
{
    const EncoderTimeBase us{1, 1000000};
    RecordTimeline t;
    t.start(1'000'000);
    EXPECT_EQ(t.frameTime(1'000'000, us), 0);
    EXPECT_EQ(t.frameTime(1'100'000, us), 100'000);
    EXPECT_EQ(t.frameTime(1'100'000, us), 100'001);  // the same moment again: one tick later
    // A 10 s pause: the frame after the resume follows the one before it.
    EXPECT_TRUE(t.pause(1'200'000));
    EXPECT_FALSE(t.pause(5'000'000));
    // A frame taken while paused stands at the pause's start.
    EXPECT_EQ(t.frameTime(6'000'000, us), 200'000);
    EXPECT_TRUE(t.resume(11'200'000));
    EXPECT_FALSE(t.resume(11'300'000));
    EXPECT_EQ(t.pausedTotalUs(), 10'000'000);
    EXPECT_EQ(t.frameTime(11'300'000, us), 300'000);

    // The clock steps back: the time still rises, by one tick.
    EXPECT_EQ(t.frameTime(9'000'000, us), 300'001);
    // A pause whose end reads earlier than its start takes nothing away.
    t.pause(12'000'000);
    t.resume(11'000'000);
    EXPECT_EQ(t.pausedTotalUs(), 10'000'000);
    EXPECT_EQ(t.frameTime(12'300'000, us), 1'300'000);

    // A new start forgets the last recording's pauses and times.
    t.start(50'000'000);
    EXPECT_FALSE(t.paused());
    EXPECT_EQ(t.frameTime(50'040'000, {1, 25}), 1);
}

TEST(RecordTimeline, SoundGoesWhereItArrivedWithinItsSlack)
{
    // Milliseconds, for reading; the rule works in microseconds.
    struct Case {
        const char* what;
        int track, length, arrived;
        bool first;
        int silence, skip;
    };
    const Case cases[] = {
        {"the first block ends where it arrived", 0, 100, 1000, true, 900, 0},
        {"the first block cut where it began before the start", 0, 100, 30, true, 0, 70},
        {"a first block wholly before the start is cut whole", 0, 100, 0, true, 0, 100},
        {"a block in step follows on", 1000, 100, 1100, false, 0, 0},
        {"late blocks catch up by themselves", 1000, 100, 1250, false, 0, 0},
        {"a gap past the slack is filled", 1000, 100, 1251, false, 151, 0},
        {"a little ahead is kept", 1000, 100, 1060, false, 0, 0},
        {"further ahead is cut back to the arrival", 1000, 100, 1059, false, 0, 41},
        {"a block that lands on the track is cut whole", 1000, 100, 1000, false, 0, 100},
        {"and so is one from further back", 1000, 100, 500, false, 0, 100},
    };
    for (const Case& c : cases) {
        const SoundPlacement p = placeSound(c.track * 1000LL, c.length * 1000LL, c.arrived * 1000LL, c.first);
        EXPECT_EQ(p.silenceUs, c.silence * 1000LL) << c.what;
        EXPECT_EQ(p.skipUs, c.skip * 1000LL) << c.what;
    }
}

struct Packets {
    std::vector<EncodedPacket> list;
    ScreenEncoder::PacketSink sink()
    {
        return [this](const EncodedPacket& p) { list.push_back(p); };
    }
};

TEST(AudioTrackEncoder, WholeFramesAreEncodedAndStampedWithTheirEnd)
{
    AudioTrackEncoder track;
    ASSERT_TRUE(track.open(false));
    ASSERT_EQ(track.frameSamples(), 1024);
    Packets packets;
    const std::vector<std::uint8_t> silence(16384, 0);

    // 3000 bytes: not a whole frame yet.
    track.push(silence.data(), 3000, PcmFormat{}, packets.sink());
    EXPECT_EQ(track.audioBytes(), 0);
    EXPECT_EQ(track.bufferedBytes(), 3000u);
    // 1096 more make 4096 bytes: exactly one frame, nothing left over.
    track.push(silence.data(), 1096, PcmFormat{}, packets.sink());
    EXPECT_EQ(track.audioBytes(), 4096);
    EXPECT_EQ(track.bufferedBytes(), 0u);
    track.push(silence.data(), 4096 * 3, PcmFormat{}, packets.sink());
    EXPECT_EQ(track.audioBytes(), 4096 * 4);
    ASSERT_TRUE(track.drain(packets.sink()));
    // The encoder hands out every frame it took, each a frame further on;
    // with its priming delay the first lands at 0.
    ASSERT_EQ(packets.list.size(), 5u);
    for (std::size_t i = 0; i < packets.list.size(); ++i)
        EXPECT_EQ(packets.list[i].pts, static_cast<std::int64_t>(i) * 1024) << i;
}

TEST(AudioTrackEncoder, FinishingFillsAShortTrackToTheEndAndLeavesALongOneAlone)
{
    struct Case {
        const char* what;
        int heldSamples;
        std::int64_t endUs;
        double fileEnd;  // seconds: the last packet's end
    };
    const Case cases[] = {
        {"empty, to a second", 0, 1000000, 1.0},
        {"short, with a part frame", 3000, 500000, 0.5},
        // 43 whole frames and the encoder's delay: only the part frame goes.
        {"already past the end", 44100, 500000, 44 * 1024 / 44100.0},
    };
    for (const Case& c : cases) {
        AudioTrackEncoder track;
        ASSERT_TRUE(track.open(false));
        Packets packets;
        const std::vector<std::uint8_t> silence(static_cast<std::size_t>(c.heldSamples) * 4, 0);
        track.push(silence.data(), silence.size(), PcmFormat{}, packets.sink());
        ASSERT_TRUE(track.finishAt(c.endUs, packets.sink()));
        ASSERT_FALSE(packets.list.empty()) << c.what;
        const EncodedPacket& last = packets.list.back();
        // Within half a frame of the end asked for.
        EXPECT_NEAR((last.pts + last.duration) / 44100.0, c.fileEnd, 512 / 44100.0) << c.what;
    }
}

TEST(AudioTrackEncoder, ALongGapIsEncodedAFrameAtATimeNeverBufferedWhole)
{
    // A gap filled at once, or by the end of the track, is silence of its
    // full length in the file, while the buffer never holds more than the
    // part frame and one frame of it.
    struct Case {
        const char* what;
        bool atTheEnd;  // filled by finishAt rather than pushSilence
        std::int64_t gapUs;
    };
    const Case cases[] = {
        {"a second", false, 1'000'000},
        {"ten minutes", false, 600'000'000},
        {"ten minutes at the end", true, 600'000'000},
    };
    for (const Case& c : cases) {
        AudioTrackEncoder track;
        ASSERT_TRUE(track.open(false));
        std::int64_t packets = 0, endTicks = 0;
        const ScreenEncoder::PacketSink sink = [&](const EncodedPacket& p) {
            ++packets;
            endTicks = p.pts + p.duration;
        };
        const std::vector<std::uint8_t> partFrame(3000, 0);
        track.push(partFrame.data(), partFrame.size(), PcmFormat{}, sink);
        if (c.atTheEnd) {
            ASSERT_TRUE(track.finishAt(c.gapUs, sink));
        } else {
            track.pushSilence(c.gapUs, sink);
            ASSERT_TRUE(track.drain(sink));
        }
        EXPECT_LE(track.peakBufferedBytes(), 3000u + 1024 * AudioTrackEncoder::kBytesPerSample) << c.what;
        EXPECT_NEAR(endTicks / 44100.0, c.gapUs / 1e6, 0.05) << c.what;
        EXPECT_NEAR(static_cast<double>(packets), c.gapUs / 1e6 * 44100 / 1024, 3) << c.what;
    }
}

TEST(AudioTrackEncoder, OtherFormatsBecome44kStereo)
{
    struct Case {
        PcmFormat format;
        int frames;
        int expectedSamples;  // at 44.1 kHz, give or take the resampler's delay
    };
    const Case cases[] = {
        {{48000, 2, true}, 4800, 4410},   // the loopback's float at 48 kHz
        {{48000, 1, false}, 4800, 4410},  // mono voice at 48 kHz
        {{44100, 6, true}, 4410, 4410},   // 5.1 mixed down, not read as mono
        {{22050, 2, false}, 2205, 4410},
    };
    for (const auto& c : cases) {
        AudioTrackEncoder track;
        ASSERT_TRUE(track.open(false));
        Packets packets;
        std::vector<std::uint8_t> block(static_cast<std::size_t>(c.frames) * c.format.frameBytes(), 0);
        plat::testing::ScriptedAudioCapture::tone(1000, 0.5)(
            0, c.frames, plat::AudioFormat{c.format.sampleRate, c.format.channels, c.format.isFloat ? 32 : 16,
                                           c.format.isFloat},
            block.data());
        track.push(block.data(), block.size(), c.format, packets.sink());
        const std::int64_t samples = (track.audioBytes() + static_cast<std::int64_t>(track.bufferedBytes())) / 4;
        EXPECT_NEAR(samples, c.expectedSamples, 256) << c.format.sampleRate << "/" << c.format.channels;
    }
}

TEST(VoiceDecoder, DecodesChunksOfSeveralFramesAndReportsTheirFormat)
{
    struct Case {
        int rate, channels;
    };
    for (const Case c : {Case{48000, 1}, Case{44100, 2}}) {
        const auto frames = recordertest::adtsTone(c.rate, c.channels, 0.5, 1000);
        ASSERT_GT(frames.size(), 8u);
        VoiceDecoder decoder;
        std::size_t bytes = 0;
        int rate = 0, channels = 0, calls = 0;
        ASSERT_TRUE(decoder.open([&](const std::int16_t*, std::size_t n, int r, int ch) {
            bytes += n;
            rate = r;
            channels = ch;
            ++calls;
        }));
        // A chunk that is no AAC at all is dropped; the next one sets the decoder up.
        const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        decoder.decode(junk, sizeof junk);
        EXPECT_FALSE(decoder.isInitialised());
        EXPECT_EQ(calls, 0);
        const auto chunks = recordertest::chunks(frames, 4);  // 4 frames: more than 8192 bytes of stereo PCM
        for (const auto& chunk : chunks)
            decoder.decode(chunk.data(), chunk.size());
        EXPECT_TRUE(decoder.isInitialised());
        EXPECT_EQ(rate, c.rate);
        // FAAD2 may hand mono out on both channels; the recorder converts either way.
        EXPECT_TRUE(channels == c.channels || channels == 2) << channels;
        EXPECT_EQ(calls, static_cast<int>(chunks.size()));
        // Every frame decoded, 1024 16-bit samples a channel, but the first,
        // which only primes the decoder.
        EXPECT_EQ(bytes, (frames.size() - 1) * 1024u * 2u * static_cast<unsigned>(channels));
    }
}

// ---- the capture thread over the scripted server ----

struct Received {
    std::mutex lock;
    std::vector<int> sizes;
    std::atomic<int> blocks{0};
    static void onData(const void*, int len, void* self)
    {
        auto* r = static_cast<Received*>(self);
        std::lock_guard<std::mutex> g(r->lock);
        r->sizes.push_back(len);
        ++r->blocks;
    }
};

TEST(AudioInput, ListsSourcesThenLoopbackAndNothingElseWithoutAServer)
{
    auto server = std::make_shared<plat::testing::ScriptedAudioCapture>();
    server->setSources({{"mic.1", "Microphone"}, {"line.2", "Line in"}});
    AudioInputInterface input(server);
    std::vector<AudioDeviceInfo> devices;
    ASSERT_EQ(input.listDevices(devices), 3);
    EXPECT_EQ(devices[0].name, L"Microphone");
    EXPECT_EQ(devices[0].guid, "mic.1");
    EXPECT_EQ(devices[0].type, AudioDeviceInfo::kCaptureDevice);
    EXPECT_EQ(devices[1].guid, "line.2");
    EXPECT_EQ(devices[2].name, L"Loopback");
    EXPECT_EQ(devices[2].type, AudioDeviceInfo::kLoopback);

    server->setServerUp(false);
    ASSERT_EQ(input.listDevices(devices), 1);
    int rate = 44100, channels = 2, bits = 16;
    EXPECT_FALSE(input.open(devices[0], rate, channels, bits));
}

TEST(AudioInput, DevicesDeliverWholeBlocksAndStopEndsDeliveryAtOnce)
{
    auto server = std::make_shared<plat::testing::ScriptedAudioCapture>();
    server->setSources({{"mic", "Microphone"}});
    server->setMonitor({48000, 2, 32, true}, true);

    AudioInputInterface input(server);
    Received received;
    input.setCallback(&Received::onData, &received);
    std::vector<AudioDeviceInfo> devices;
    input.listDevices(devices);

    input.stop();  // unopened: harmless
    EXPECT_FALSE(input.start());
    int rate = 44100, channels = 2, bits = 16;
    ASSERT_TRUE(input.open(devices[0], rate, channels, bits));
    EXPECT_EQ(rate, 44100);  // the server converts to what was asked
    EXPECT_EQ(bits, 16);
    {
        // A system out of threads fails the start; the device stays open for another try.
        ThreadRefusal refusal;
        EXPECT_FALSE(input.start());
    }
    ASSERT_TRUE(input.start());
    EXPECT_FALSE(input.open(devices[1], rate, channels, bits));  // refused while capturing
    EXPECT_FALSE(input.start());
    ASSERT_TRUE(mediatest::waitUntil([&] { return received.blocks >= 1; }));
    input.stop();
    const int after = received.blocks;
    {
        std::lock_guard<std::mutex> g(received.lock);
        for (int size : received.sizes)
            EXPECT_EQ(size, AudioInput::kDeviceBlockFrames * 4);
    }
    input.stop();  // twice: harmless
    EXPECT_EQ(server->liveStreams(), 0);

    // The loopback reopens on the same object and gives the output's own format.
    rate = 44100, channels = 2, bits = 16;
    ASSERT_TRUE(input.open(devices[1], rate, channels, bits));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(bits, 32);
    ASSERT_TRUE(input.start());
    ASSERT_TRUE(mediatest::waitUntil([&] { return received.blocks >= after + 3; }));
    input.stop();
    const int stopped = received.blocks;
    EXPECT_EQ(server->liveStreams(), 0);
    // Nothing arrives once stop has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(received.blocks.load(), stopped);
}

TEST(RecordingFinisher, TheNextStartRemovesWhatAKilledRewriteLeftAndNothingElse)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/castora-leftovers.XXXXXX";
    const fs::path record = ::mkdtemp(pattern);
    char outsidePattern[] = "/tmp/castora-outside.XXXXXX";
    const fs::path outside = ::mkdtemp(outsidePattern);
    const auto make = [](const fs::path& path) { std::ofstream(path) << "sixteen bytes..."; };
    struct Entry {
        const char* name;
        bool removed;
    };
    const Entry files[] = {
        {".20161207-09.05.03.MP4.finishing", true},  // a copy cut short
        {".x.finishing", true},                      // whatever the recording was called
        {"20161207-09.05.03.MP4", false},            // the recording it was made from
        {"20161207-09.05.03.MP4.finishing", false},  // not hidden
        {"..finishing", false},                      // names no recording
        {".a.MP4.finishing.old", false},
        {".a.MP4", false},
    };
    for (const Entry& e : files)
        make(record / e.name);
    fs::create_directory(record / ".folder.finishing");
    make(outside / "kept.MP4");
    fs::create_symlink(outside / "kept.MP4", record / ".linked.finishing");
    fs::create_directory(record / "below");
    make(record / "below" / ".deeper.finishing");

    std::vector<std::string> lines;
    bedrock::Logger logger;
    logger.setCapture([&](const std::string& line) { lines.push_back(line); });
    bedrock::setProcessLogger(&logger);
    auto removed = RecordingFinisher::removeLeftovers(record.string());
    bedrock::setProcessLogger(nullptr);

    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{".20161207-09.05.03.MP4.finishing", ".x.finishing"}));
    for (const Entry& e : files)
        EXPECT_EQ(fs::exists(record / e.name), !e.removed) << e.name;
    EXPECT_TRUE(fs::is_directory(record / ".folder.finishing"));
    EXPECT_TRUE(fs::is_symlink(record / ".linked.finishing"));
    EXPECT_TRUE(fs::exists(outside / "kept.MP4"));
    EXPECT_TRUE(fs::exists(record / "below" / ".deeper.finishing"));
    for (const std::string& name : removed)
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find("removed " + (record / name).string()) != std::string::npos; }),
                  1)
            << name << " is named in the log once";
    EXPECT_TRUE(RecordingFinisher::removeLeftovers((record / "missing").string()).empty());
    fs::remove_all(record);
    fs::remove_all(outside);
}

}  // namespace
