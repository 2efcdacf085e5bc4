// Media player benchmark (bench/player-bench.sh runs it on its own 1920x1080
// Xvfb and sound server): a 60 s 1080p30 H.264 + AAC file played to its end
// against ffplay on the same file, the display thread's audio/video
// difference, and 1080p H.264 live frames pushed at 60 a second against
// ffmpeg decoding and scaling the same stream to BGRA.
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>
#include <vector>

#include <QApplication>

extern "C" {
#include <libavformat/avformat.h>
}

#include "BenchSupport.h"
#include "media/CVideoStatic.h"
#include "media/MediaPlayer.h"

namespace fs = std::filesystem;

namespace {

// CPU milliseconds of this process's threads, leaving out the user-interface
// thread, the software GL driver's threads (both draw) and the phone's pushes.
double decodingThreadsCpuMs()
{
    // Clock ticks per second, which turns the stat file's tick counts into milliseconds.
    const long tick = sysconf(_SC_CLK_TCK);
    double total = 0;
    // One entry per thread of this process.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename().string();
        std::ifstream commFile(task.path() / "comm");
        std::string name;
        std::getline(commFile, name);
        // The thread whose id equals the process id is the main thread, which runs the user
        // interface. Threads named with the llvmpipe prefix and the thread pushLive names "phone"
        // are also left out.
        if (tid == std::to_string(getpid()) || name.rfind("llvmpipe", 0) == 0 || name == "phone")
            continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        // Fields after the name in parentheses: utime and stime are the 12th and 13th.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double utime = 0, stime = 0;
        // Counting starts at the state field after ") ", so fields 12 and 13 here are the stat
        // file's 14th and 15th.
        for (int i = 1; i <= 13 && rest >> field; ++i) {
            if (i == 12)
                utime = std::stod(field);
            if (i == 13)
                stime = std::stod(field);
        }
        // Ticks to milliseconds: 250 ticks at 100 a second give 2500 ms.
        total += (utime + stime) * 1000.0 / static_cast<double>(tick);
    }
    return total;
}

// True only when the child starts, is waited for, and exits normally with status 0.
bool runQuiet(const std::vector<std::string>& args)
{
    const pid_t pid = bench::spawn(args, true);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a child to its end; its CPU milliseconds, or -1.
double childCpuMs(const std::vector<std::string>& args, double* wallSeconds = nullptr)
{
    // Started before the spawn, so the wall time includes the child's start-up.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::spawn(args, true);
    if (pid <= 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 returns the child's own resource usage. A failed wait or a nonzero exit gives -1 and
    // leaves wallSeconds untouched.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (wallSeconds)
        *wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return bench::cpuMsOf(usage);
}

// Serves Qt events in slices of at most 20 ms until done returns true.
void runEvents(const std::function<bool()>& done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Takes a copy, so sorting leaves the caller's vector as it was. For an even count this picks the
// upper of the two middle values: {1, 2, 3, 4} gives 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct PlaybackResult {
    double cpuMs = 0;
    double wallSeconds = 0;
    std::vector<double> diffsAfterFirstSecondMs;       // when each picture was handed to the view
    std::vector<double> decidedDiffsAfterFirstSecondMs;  // when its wait was decided
    // Counts of 'X', 'O' and '@' characters across every sample's trace.
    int x = 0, o = 0, late = 0;
    std::uint64_t pictures = 0;
};

PlaybackResult playFile(MediaPlayer& player, const std::string& path)
{
    PlaybackResult result;
    // Serialises the observer's calls while they update result and firstVideoUs.
    std::mutex lock;
    // Stays -1 until the first sample, whose video time becomes the base for the one-second cut
    // below.
    std::int64_t firstVideoUs = -1;
    player.setPaceObserver([&](const MediaPlayer::PaceSample& sample) {
        std::lock_guard<std::mutex> guard(lock);
        if (firstVideoUs < 0)
            firstVideoUs = sample.videoUs;
        for (char c : sample.trace) {
            result.x += c == 'X';
            result.o += c == 'O';
            result.late += c == '@';
        }
        // Samples in the first second of video count towards the traces but not the differences.
        // With a base of 0, a sample at 999999 us is skipped and one at 1000000 us is kept.
        if (sample.videoUs - firstVideoUs < 1000000)
            return;
        if (sample.shownDiffUs)
            result.diffsAfterFirstSecondMs.push_back(*sample.shownDiffUs / 1000.0);
        if (sample.avDiffUs)
            result.decidedDiffsAfterFirstSecondMs.push_back(*sample.avDiffUs / 1000.0);
    });
    // The view's counter runs on across openings, so the pictures of this run are the difference
    // from its value now.
    const std::uint64_t before = player.videoView().framesSet();
    const double cpuBefore = bench::cpuMs(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    if (!player.openFile(std::wstring(path.begin(), path.end()))) {
        std::fprintf(stderr, "the player did not open %s\n", path.c_str());
        return result;
    }
    // Plays until the player stops, which for this file is its end.
    runEvents([&] { return !player.isPlaying(); });
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // RUSAGE_SELF counts every thread of the process, the user-interface thread included, unlike
    // the live measure.
    result.cpuMs = bench::cpuMs(RUSAGE_SELF) - cpuBefore;
    result.pictures = player.videoView().framesSet() - before;
    // The observer captures locals of this function by reference, so it is cleared before they go
    // out of scope.
    player.setPaceObserver({});
    return result;
}

// The encoded pictures of a raw H.264 stream, one access unit each.
std::vector<std::vector<std::uint8_t>> readAccessUnits(const std::string& path)
{
    std::vector<std::vector<std::uint8_t>> units;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return units;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        // Copies the packet's bytes before av_packet_unref releases them.
        units.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return units;
}

struct LiveResult {
    double decodeScaleMsPerFrame = 0;
    // The highest liveFramesWaiting seen after any push.
    std::size_t mostWaiting = 0;
    std::size_t waitingAtEnd = 0;
    std::uint64_t pictures = 0;
    double pushedPerSecond = 0;
};

LiveResult pushLive(MediaPlayer& player, const std::vector<std::vector<std::uint8_t>>& units)
{
    LiveResult result;
    if (!player.openLive(1920, 1080, 1, 0)) {
        std::fprintf(stderr, "the live open failed\n");
        return result;
    }
    const std::uint64_t before = player.videoView().framesSet();
    std::atomic<bool> pushed{false};
    std::atomic<std::size_t> mostWaiting{0};
    // The baseline counts only the decoding threads, so the pushing and drawing threads stay out
    // of the per-frame figure.
    const double cpuBefore = decodingThreadsCpuMs();
    const auto start = std::chrono::steady_clock::now();
    std::thread phone([&] {
        // The name "phone" is what decodingThreadsCpuMs leaves out.
        pthread_setname_np(pthread_self(), "phone");
        // Frames are due at fixed times from this start rather than after each push, so a late
        // push does not delay the rest. 1000000 / 60 truncates to 16666 us, so 60 frames take
        // 999960 us.
        auto due = std::chrono::steady_clock::now();
        for (const auto& unit : units) {
            std::this_thread::sleep_until(due);
            player.pushLiveFrame(unit.data(), unit.size());
            // Only this thread writes mostWaiting, so a load followed by a store is enough.
            mostWaiting = std::max(mostWaiting.load(), player.liveFramesWaiting());
            due += std::chrono::microseconds(1000000 / 60);
        }
        pushed = true;
    });
    // The main thread serves events while the phone thread pushes.
    runEvents([&] { return pushed.load(); });
    phone.join();
    const double pushSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The last pictures still being decoded.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // Waits for the queue to empty, at most 500 ms.
    runEvents([&] { return player.liveFramesWaiting() == 0 || std::chrono::steady_clock::now() > settle; });
    result.waitingAtEnd = player.liveFramesWaiting();
    const double decodeScale = decodingThreadsCpuMs() - cpuBefore;
    result.pictures = player.videoView().framesSet() - before;
    // Divided by every unit pushed, including any never shown.
    result.decodeScaleMsPerFrame = decodeScale / static_cast<double>(units.size());
    result.mostWaiting = mostWaiting;
    // The push rate actually reached, including any lateness of the sleeps.
    result.pushedPerSecond = static_cast<double>(units.size()) / pushSeconds;
    player.stop();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // Seconds of film, 60 unless the first argument gives another length.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const fs::path folder = fs::temp_directory_path() / "castora-player-bench";
    fs::create_directories(folder);
    // The length is part of the name, so each length is made and kept separately.
    const std::string file = (folder / ("film-" + std::to_string(seconds) + ".mp4")).string();
    const std::string live = (folder / "live-1080p60.h264").string();
    // Made once and kept: encoding 1080p takes a while.
    if (!fs::exists(file) &&
        !runQuiet({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), "-c:v", "libx264",
                   "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", file})) {
        std::fprintf(stderr, "could not make %s\n", file.c_str());
        return 1;
    }
    if (!fs::exists(live) &&
        !runQuiet({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-t", "10", "-c:v",
                   "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p", "-f", "h264",
                   live})) {
        std::fprintf(stderr, "could not make %s\n", live.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    MediaPlayer::Links links;
    // Both links do nothing, so the player sends its messages nowhere.
    links.sendToAll = [](const char*, const Json::Value&) {};
    links.sendToIdentified = [](const char*, const Json::Value&) {};
    MediaPlayer player(links);

    std::printf("Playback of %d s of 1080p30 H.264 + AAC at 1920x1080:\n", seconds);
    const PlaybackResult ours = playFile(player, file);
    double ffplayWall = 0;
    // -autoexit lets ffplay end at the file's end. Its CPU comes from wait4, and a failure gives
    // -1, which the ratio below treats as 0.
    const double ffplay = childCpuMs({"ffplay", "-fs", "-autoexit", "-loglevel", "error", file}, &ffplayWall);
    std::printf("  ours:   %.1f CPU s in %.1f s, %llu pictures\n", ours.cpuMs / 1000, ours.wallSeconds,
                static_cast<unsigned long long>(ours.pictures));
    std::printf("  ffplay: %.1f CPU s in %.1f s\n", ffplay / 1000, ffplayWall);
    std::printf("  ratio ours/ffplay: %.2f (target at most 1.2)\n", ffplay > 0 ? ours.cpuMs / ffplay : 0.0);
    std::vector<double> absolute;
    for (double d : ours.diffsAfterFirstSecondMs)
        absolute.push_back(std::abs(d));
    // The largest size of any difference, or 0 when none were recorded.
    const double worst = absolute.empty() ? 0 : *std::max_element(absolute.begin(), absolute.end());
    const auto beyond = std::count_if(absolute.begin(), absolute.end(), [](double d) { return d > 150.0; });
    std::printf("  audio/video difference after the first second, as each picture was handed over: median %.1f ms, median of its size %.1f ms, "
                "largest %.1f ms, %ld of %zu pictures beyond 150 ms (target: none)\n",
                median(ours.diffsAfterFirstSecondMs), median(absolute), worst, static_cast<long>(beyond),
                absolute.size());
    std::printf("  (when each wait was decided, the picture still to wait: median %.1f ms)\n",
                median(ours.decidedDiffsAfterFirstSecondMs));
    std::printf("  traces: %d X, %d O, %d @\n", ours.x, ours.o, ours.late);
    // When PLAYER_BENCH_SERIES is set, prints every 15th difference, half a second apart at 30
    // pictures a second.
    if (std::getenv("PLAYER_BENCH_SERIES")) {
        for (std::size_t i = 0; i < ours.diffsAfterFirstSecondMs.size(); i += 15)
            std::printf("%.0f ", ours.diffsAfterFirstSecondMs[i]);
        std::printf("\n");
    }

    const auto units = readAccessUnits(live);
    std::printf("Live 1080p H.264, %zu frames pushed at 60 a second:\n", units.size());
    const LiveResult pushedLive = pushLive(player, units);
    // The reference decodes and scales to BGRA and discards the result ("-f null -"), so it does
    // not draw.
    const double reference =
        childCpuMs({"ffmpeg", "-i", live, "-vf", "scale=1920:1080:flags=fast_bilinear", "-pix_fmt", "bgra", "-f",
                    "null", "-"});
    // A failed reference gives -1 and so a negative figure, for which the ratio below prints 0.
    const double referencePerFrame = reference / static_cast<double>(units.size());
    std::printf("  pushed at %.1f a second; most frames waiting %zu, at the end %zu; %llu pictures shown\n",
                pushedLive.pushedPerSecond, pushedLive.mostWaiting, pushedLive.waitingAtEnd,
                static_cast<unsigned long long>(pushedLive.pictures));
    std::printf("  decode and scale: ours %.2f ms a frame, ffmpeg %.2f ms a frame, ratio %.2f (target at most 1.2)\n",
                pushedLive.decodeScaleMsPerFrame, referencePerFrame,
                referencePerFrame > 0 ? pushedLive.decodeScaleMsPerFrame / referencePerFrame : 0.0);
    return 0;
}
