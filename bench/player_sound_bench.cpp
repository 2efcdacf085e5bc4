// The sound clock against what is heard (bench/player-sound-bench.sh runs it
// with its own sound server): PcmPlayer plays chunks of the media player's
// size, each starting with a click; while the next chunk is filled, the
// clock's rule says when the click of the one before will be heard. The
// sink's monitor, recorded beside it, says when it was.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media/MediaPlayer.h"
#include "media/PcmPlayer.h"

namespace {

std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int clickHeight(std::size_t chunk)
{
    return 1000 + static_cast<int>(chunk % 20) * 1500;
}

struct Heard {
    std::int64_t atUs;
    int height;
};

struct Clicks {
    PcmPlayer* player = nullptr;
    std::mutex lock;
    std::vector<std::int64_t> predictedUs;  // per chunk, from the rule
    std::vector<std::int64_t> filledUs;     // per chunk, when filled

    static void fill(std::uint8_t* data, int byteCount, void* user)
    {
        auto* self = static_cast<Clicks*>(user);
        std::memset(data, 0, static_cast<std::size_t>(byteCount));
        // The click's height tells the chunk (modulo 20).
        std::lock_guard<std::mutex> guard(self->lock);
        auto* samples = reinterpret_cast<std::int16_t*>(data);
        samples[0] = samples[1] = static_cast<std::int16_t>(clickHeight(self->filledUs.size()));
        // The chunk before is the one last filled until this fill returns
        // (none before the first).
        const std::int64_t now = nowUs();
        const bool first = self->filledUs.empty();
        self->filledUs.push_back(now);
        self->predictedUs.push_back(first ? 0 : now + static_cast<std::int64_t>(self->player->latency() * 1e6));
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    FILE* monitor = popen("parec -d speakers.monitor --raw --format=s16le --rate=44100 --channels=2 "
                          "--latency-msec=2",
                          "r");
    if (!monitor) {
        std::fprintf(stderr, "no monitor\n");
        return 1;
    }
    std::atomic<bool> recording{true};
    std::vector<Heard> heard;
    std::thread reader([&] {
        std::vector<std::int16_t> block(2 * 64);
        bool inClick = false;
        while (recording) {
            const std::size_t frames = std::fread(block.data(), 4, 64, monitor);
            if (frames == 0)
                break;
            const std::int64_t arrived = nowUs();
            for (std::size_t i = 0; i < frames; ++i) {
                const bool loud = block[2 * i] > 500;
                if (loud && !inClick)
                    heard.push_back({arrived - static_cast<std::int64_t>(frames - i) * 1000000 / 44100, block[2 * i]});
                inClick = loud;
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Clicks clicks;
    PcmPlayer player;
    clicks.player = &player;
    if (!player.open(&clicks, &Clicks::fill, MediaPlayer::kFramesPerChunk)) {
        std::fprintf(stderr, "no sound device\n");
        return 1;
    }
    player.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    player.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recording = false;
    pclose(monitor);  // ends the reader's read
    reader.join();

    // Each click heard is the chunk of its height nearest to when it was
    // filled and after it; its prediction was made while the next chunk was
    // filled.
    std::lock_guard<std::mutex> guard(clicks.lock);
    std::vector<double> errorsMs;
    std::vector<double> afterFillMs;
    std::size_t lost = clicks.filledUs.size();
    std::size_t next = 0;
    for (const Heard& h : heard) {
        while (next < clicks.filledUs.size() &&
               (clickHeight(next) != h.height || clicks.filledUs[next] > h.atUs))
            ++next;
        if (next >= clicks.filledUs.size())
            break;
        --lost;
        afterFillMs.push_back(static_cast<double>(h.atUs - clicks.filledUs[next]) / 1000.0);
        if (next + 1 < clicks.predictedUs.size() && clicks.predictedUs[next + 1] != 0)
            errorsMs.push_back(static_cast<double>(h.atUs - clicks.predictedUs[next + 1]) / 1000.0);
        if (std::getenv("PLAYER_SOUND_BENCH_TIMES") && next < 6)
            std::printf("chunk %zu: filled %lld us, heard %lld us later\n", next,
                        static_cast<long long>(clicks.filledUs[next] - clicks.filledUs[0]),
                        static_cast<long long>(h.atUs - clicks.filledUs[next]));
        ++next;
    }
    std::printf("%zu chunks of %d frames, device buffers of %d frames, %zu clicks heard, %zu not\n",
                clicks.filledUs.size(), MediaPlayer::kFramesPerChunk,
                PcmPlayer::deviceFrames(MediaPlayer::kFramesPerChunk), heard.size(), lost);
    std::printf("heard after the fill: median %.1f ms, 5th percentile %.1f ms, 95th %.1f ms\n",
                percentile(afterFillMs, 0.5), percentile(afterFillMs, 0.05), percentile(afterFillMs, 0.95));
    std::printf("heard minus the clock's prediction: median %.1f ms, 5th percentile %.1f ms, 95th %.1f ms "
                "(positive: heard later than the clock says; the monitor adds a few ms)\n",
                percentile(errorsMs, 0.5), percentile(errorsMs, 0.05), percentile(errorsMs, 0.95));
    return 0;
}
