// The sound output: the rule of its clock, a real device on the test sound
// server's null sink, and the silent thread when no sound server answers or
// the system refuses it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "MediaTestSupport.h"
#include "bedrock/Bedrock.h"
#include "media/PcmPlayer.h"

namespace {

using mediatest::waitUntil;

// Counts the fill calls and the sizes they were given.
struct FillRecorder {
    std::mutex lock;
    std::vector<int> sizes;

    static void fill(std::uint8_t* data, int byteCount, void* user)
    {
        auto* self = static_cast<FillRecorder*>(user);
        // A rising ramp, so a device that played nothing but zeros is not mistaken for one fed.
        for (int i = 0; i < byteCount; ++i)
            data[i] = static_cast<std::uint8_t>(i);
        std::lock_guard<std::mutex> guard(self->lock);
        self->sizes.push_back(byteCount);
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sizes.size();
    }
    std::vector<int> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sizes;
    }
};

std::string run(const char* command)
{
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        std::array<char, 256> line{};
        while (fgets(line.data(), line.size(), pipe))
            out += line.data();
        pclose(pipe);
    }
    return out;
}

// Whether the sound server plays a stream of this process (the test
// environment keeps a quiet stream of its own running beside it).
bool ownSinkInput()
{
    const std::string pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    return run("pactl list sink-inputs").find(pid) != std::string::npos;
}

// Sets an environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// After a pause returns no fill may start; a while without one shows it held.
void expectHeldWhilePaused(PcmPlayer& player, FillRecorder& fills)
{
    player.setPaused(true);
    const std::size_t held = fills.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(fills.count(), held);
    player.setPaused(false);
    EXPECT_TRUE(waitUntil([&] { return fills.count() >= held + 3; }));
}

TEST(PcmPlayerLatency, TimeUntilTheChunkLastFilledIsHeard)
{
    // A 16384-byte chunk handed out in device buffers of 4096; the output
    // holds one and a half of them after each hand-over.
    struct Case {
        const char* what;
        std::int64_t chunkStart, handedOut, sinceHandOverMs;
        int untilHeardBytes;
    };
    const Case cases[] = {
        {"first buffer just handed: heard after what the server holds", 0, 4096, 0, 2048},
        {"10 ms on", 0, 4096, 10, 2048 - 1764},
        {"two buffers of it handed: playing for 35 ms", 0, 12288, 0, -6144},
        {"a later chunk begins in the buffer just handed", 20480, 24576, 0, 2048},
        // The hand-over is late: what was handed is all played, and the clock
        // stands at its end instead of jumping back.
        {"hand-over 200 ms late", 0, 16384, 200, -16384},
        {"hand-over 50 ms late", 16384, 20480, 50, 16384 - 20480},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PcmPlayer::latencyAt(c.chunkStart, c.handedOut, 6144, c.sinceHandOverMs * 1000000),
                         c.untilHeardBytes / 176400.0)
            << c.what;
    EXPECT_EQ(PcmPlayer::deviceFrames(4096), 2048);
    EXPECT_EQ(PcmPlayer::deviceFrames(2048), 2048);
}

TEST(PcmPlayerDevice, NullSinkTakesWholeChunksAndPausesAndCloses)
{
    FillRecorder fills;
    PcmPlayer player;
    ASSERT_TRUE(player.open(&fills, &FillRecorder::fill, 2048));
    EXPECT_FALSE(player.isSilent());
    EXPECT_EQ(player.latency(), 0.0);  // nothing handed out yet
    player.start();
    ASSERT_TRUE(waitUntil([&] { return fills.count() >= 8; }));

    EXPECT_TRUE(ownSinkInput());
    for (int size : fills.all())
        EXPECT_EQ(size, 8192);
    // Between a whole chunk played and one and a half device buffers (of a
    // chunk each here) still ahead of it.
    const double latency = player.latency();
    EXPECT_GE(latency, -8192 / 176400.0);
    EXPECT_LE(latency, 12288 / 176400.0);

    expectHeldWhilePaused(player, fills);

    player.close();
    const std::size_t atClose = fills.count();
    EXPECT_TRUE(waitUntil([] { return !ownSinkInput(); }));
    EXPECT_EQ(fills.count(), atClose);
    EXPECT_FALSE(player.isOpen());
    player.close();  // again: nothing left to do
}

TEST(PcmPlayerSilent, WithoutSoundServerTheSilentThreadFillsAndPauses)
{
    // Only the sound-server driver, pointed at a server that is not there.
    ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
    ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/castora-no-sound");

    FillRecorder fills;
    PcmPlayer player;
    EXPECT_FALSE(player.open(&fills, &FillRecorder::fill, 2048));
    EXPECT_FALSE(player.isOpen());
    ASSERT_TRUE(player.openOrNull(&fills, &FillRecorder::fill, 2048));
    EXPECT_TRUE(player.isSilent());
    EXPECT_EQ(fills.count(), 0u);  // nothing before start
    player.start();
    player.start();  // a second start starts no second thread
    ASSERT_TRUE(waitUntil([&] { return fills.count() >= 4; }));
    for (int size : fills.all())
        EXPECT_EQ(size, 8192);
    EXPECT_EQ(player.latency(), 0.0);

    expectHeldWhilePaused(player, fills);

    player.close();
    const std::size_t atClose = fills.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fills.count(), atClose);
}

TEST(PcmPlayerSilent, ARefusedSilentThreadFillsNothingAndALaterStartTakesUp)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
    ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/castora-no-sound");
    FillRecorder fills;
    PcmPlayer player;
    ASSERT_TRUE(player.openOrNull(&fills, &FillRecorder::fill, 2048));
    bedrock::setThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    player.start();  // refused: a log line, not the end of the program
    bedrock::setThreadStarter(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(fills.count(), 0u);
    player.start();
    EXPECT_TRUE(waitUntil([&] { return fills.count() >= 2; }));
    player.close();
}

// Stamps each chunk with its number, except every third, and reads the clock
// inside the fill: after the stamp, before the chunk's place is published.
struct StampingFill {
    PcmPlayer* player = nullptr;
    std::mutex lock;
    std::vector<std::int64_t> seenInside;  // per fill, the stamp read there

    static bool stamps(std::int64_t chunk) { return chunk % 3 != 2; }
    static void fill(std::uint8_t* data, int byteCount, void* user)
    {
        auto* self = static_cast<StampingFill*>(user);
        std::memset(data, 0, static_cast<std::size_t>(byteCount));
        std::lock_guard<std::mutex> guard(self->lock);
        const auto chunk = static_cast<std::int64_t>(self->seenInside.size());
        if (stamps(chunk))
            self->player->stampChunk(chunk);
        self->seenInside.push_back(self->player->stampedLatency(-1).stamp);
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seenInside.size();
    }
};

TEST(PcmPlayerStamp, AStampShowsOnlyOnceItsFillHasReturned)
{
    // The stamp given in a fill shows only once the fill has returned, when
    // latency() too has moved on to that chunk; until then a reading gives the
    // stamp before it, so a stamp and a latency of different chunks are never
    // read together. A chunk left unstamped keeps the one before.
    struct Case {
        const char* what;
        bool device;
        int framesPerChunk;
    };
    const Case cases[] = {
        {"device, a chunk per device buffer", true, 2048},
        {"device, a chunk of two device buffers", true, 4096},
        {"silent thread", false, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedEnv> driver, server;
        if (!c.device) {
            driver.emplace("SDL_AUDIODRIVER", "pulseaudio");
            server.emplace("PULSE_SERVER", "unix:/nonexistent/castora-no-sound");
        }
        StampingFill fills;
        PcmPlayer player;
        fills.player = &player;
        ASSERT_TRUE(player.openOrNull(&fills, &StampingFill::fill, c.framesPerChunk));
        ASSERT_EQ(player.isSilent(), !c.device);
        EXPECT_EQ(player.stampedLatency(-1).stamp, -1);
        player.start();
        ASSERT_TRUE(waitUntil([&] { return fills.count() >= 8; }));
        player.close();

        std::vector<std::int64_t> expected;
        std::int64_t lastStamped = -1;
        for (std::int64_t chunk = 0; chunk < static_cast<std::int64_t>(fills.seenInside.size()); ++chunk) {
            expected.push_back(lastStamped);
            if (StampingFill::stamps(chunk))
                lastStamped = chunk;
        }
        EXPECT_EQ(fills.seenInside, expected);
        EXPECT_EQ(player.stampedLatency(-1).stamp, -1);  // a close forgets the stamps
    }
}

TEST(PcmPlayerSilent, RefusesBadChunksAndClosesWhenNeverOpened)
{
    FillRecorder fills;
    PcmPlayer player;
    player.close();
    player.start();  // not opened: nothing starts
    for (int frames : {0, -1, 65536})
        EXPECT_FALSE(player.openOrNull(&fills, &FillRecorder::fill, frames)) << frames;
    EXPECT_FALSE(player.openOrNull(&fills, nullptr, 2048));
    EXPECT_FALSE(player.isOpen());
}

}  // namespace
