// Camera conversion benchmark: the camera window's conversion of 1920x1080
// YUYV422 frames (what most webcams deliver raw) to BGRA, against ffmpeg's
// own rawvideo yuyv422-to-bgra run on the same frames in the same run.
// ffmpeg's fixed start-up cost is taken out by also running it on one frame.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "media/CameraFrameConverter.h"

// Passed to posix_spawnp so that ffmpeg runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The file holds kFrames * kWidth * kHeight * 2 = 82,944,000 bytes, and each measured run converts
// kRounds * kFrames = 200 frames.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 20;  // distinct frames in the file
constexpr int kRounds = 10;  // passes over them
constexpr int kRuns = 5;     // best of, interleaved

// Adds user and system time in milliseconds. RUSAGE_SELF covers every thread of this process, and
// RUSAGE_CHILDREN covers all children already waited for. Both only grow, so callers take
// differences.
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

// Moving gradients and a little noise, so no two frames are alike.
std::vector<std::uint8_t> makeFrames()
{
    // YUYV422 uses two bytes per pixel: each four-byte group carries Y0 U Y1 V for a pair of
    // pixels. That is why x steps by 2 and a row is kWidth * 2 bytes.
    std::vector<std::uint8_t> frames(static_cast<std::size_t>(kFrames) * kWidth * kHeight * 2);
    std::uint32_t noise = 12345;
    for (int f = 0; f < kFrames; ++f) {
        std::uint8_t* frame = frames.data() + static_cast<std::size_t>(f) * kWidth * kHeight * 2;
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = frame + static_cast<std::size_t>(y) * kWidth * 2;
            for (int x = 0; x < kWidth; x += 2) {
                // A linear congruential step for each pixel pair; n takes its top four bits,
                // 0..15, to jitter the luma.
                noise = noise * 1664525u + 1013904223u;
                const int n = static_cast<int>(noise >> 28);
                // Luma shifts by 7 per frame and chroma by 3 and 1, so consecutive frames differ;
                // & 0xFF wraps each value into a byte.
                row[x * 2] = static_cast<std::uint8_t>((x + f * 7 + n) & 0xFF);            // Y0
                row[x * 2 + 1] = static_cast<std::uint8_t>((y + f * 3) & 0xFF);             // U
                row[x * 2 + 2] = static_cast<std::uint8_t>((x + 1 + f * 7 + n) & 0xFF);     // Y1
                row[x * 2 + 3] = static_cast<std::uint8_t>((x / 4 + y / 2 + f) & 0xFF);     // V
            }
        }
    }
    return frames;
}

struct Measure {
    double cpuMsPerFrame = 0;
    double wallMsPerFrame = 0;
};

// Converts each frame kRounds times into one reused BGRA buffer of width * height * 4 bytes. The
// converter and the picture description are reused across all 200 calls.
Measure ours(const std::vector<std::uint8_t>& frames)
{
    castora3::CameraFrameConverter converter;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWidth) * kHeight * 4);
    castora3::CameraPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.format = AV_PIX_FMT_YUYV422;
    // A stride of 3840 bytes with no padding, because the frames are packed back to back.
    picture.linesize[0] = kWidth * 2;
    // The whole process: the scaler's slice threads count too.
    const double cpu0 = cpuMs(RUSAGE_SELF);
    const auto wall0 = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (int f = 0; f < kFrames; ++f) {
            // Only the data pointer changes between calls.
            picture.data[0] = frames.data() + static_cast<std::size_t>(f) * kWidth * kHeight * 2;
            if (!converter.convert(picture, bgra.data(), kWidth, kHeight)) {
                std::fprintf(stderr, "conversion failed\n");
                std::exit(1);
            }
        }
    }
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
    const int n = kRounds * kFrames;
    return {(cpuMs(RUSAGE_SELF) - cpu0) / n, wall / n};
}

// One ffmpeg run over the file, looped; its CPU time and wall time.
Measure ffmpegRun(const std::string& file, int loops, int frames)
{
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // -stream_loop counts extra passes, so loops = 10 becomes 9 repeats and ffmpeg reads the file
    // 10 times.
    const std::string loopText = std::to_string(loops - 1);
    const std::string framesText = std::to_string(frames);
    // Output goes to the null muxer, so ffmpeg's cost is reading rawvideo and converting yuyv422
    // to bgra.
    std::vector<std::string> args = {"ffmpeg",     "-nostdin", "-loglevel", "error",    "-stream_loop", loopText,
                                     "-f",         "rawvideo", "-pix_fmt",  "yuyv422",  "-s",           size,
                                     "-i",         file,       "-frames:v", framesText, "-pix_fmt",     "bgra",
                                     "-f",         "null",     "-"};
    // The pointers point into the strings in args, which must outlive the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Children's time is only added once waitpid has reaped the child, so the difference taken
    // after the wait is this ffmpeg run alone.
    const double cpu0 = cpuMs(RUSAGE_CHILDREN);
    const auto wall0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start ffmpeg\n");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal death or a nonzero exit ends the whole benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return {cpuMs(RUSAGE_CHILDREN) - cpu0, std::chrono::duration<double, std::milli>(Clock::now() - wall0).count()};
}

// The one-frame run costs start-up plus one frame, so the difference leaves n - 1 = 199 frames.
// For example, all = 1000 ms and one = 205 ms gives 795 / 199 ≈ 4.0 ms per frame.
Measure ffmpegPerFrame(const std::string& file)
{
    const int n = kRounds * kFrames;
    const Measure all = ffmpegRun(file, kRounds, n);
    const Measure one = ffmpegRun(file, 1, 1);
    return {(all.cpuMsPerFrame - one.cpuMsPerFrame) / (n - 1), (all.wallMsPerFrame - one.wallMsPerFrame) / (n - 1)};
}

}  // namespace

int main()
{
    const std::vector<std::uint8_t> frames = makeFrames();
    // mkstemp replaces the XXXXXX and creates the file; the file is then reopened by name and
    // written with ofstream.
    char name[] = "/tmp/camera-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    close(fd);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(frames.data()),
                                                static_cast<std::streamsize>(frames.size()));

    // Starting at 1e9 lets the first run replace both fields. Each field keeps its own minimum, so
    // the best CPU and the best wall time may come from different runs.
    Measure bestOurs{1e9, 1e9};
    Measure bestFfmpeg{1e9, 1e9};
    // Ours and ffmpeg alternate within every run, so a change in machine load affects both.
    for (int run = 0; run < kRuns; ++run) {
        const Measure o = ours(frames);
        const Measure f = ffmpegPerFrame(name);
        bestOurs = {std::min(bestOurs.cpuMsPerFrame, o.cpuMsPerFrame), std::min(bestOurs.wallMsPerFrame, o.wallMsPerFrame)};
        bestFfmpeg = {std::min(bestFfmpeg.cpuMsPerFrame, f.cpuMsPerFrame),
                      std::min(bestFfmpeg.wallMsPerFrame, f.wallMsPerFrame)};
    }
    std::remove(name);

    std::printf("YUYV422 %dx%d to BGRA, %d frames per run, best of %d\n", kWidth, kHeight, kRounds * kFrames, kRuns);
    std::printf("  ours   : %.3f ms CPU, %.3f ms wall per frame\n", bestOurs.cpuMsPerFrame, bestOurs.wallMsPerFrame);
    std::printf("  ffmpeg : %.3f ms CPU, %.3f ms wall per frame (start-up taken out)\n", bestFfmpeg.cpuMsPerFrame,
                bestFfmpeg.wallMsPerFrame);
    std::printf("  ratio ours/ffmpeg: CPU %.2f, wall %.2f (target at most 1.2)\n",
                bestOurs.cpuMsPerFrame / bestFfmpeg.cpuMsPerFrame, bestOurs.wallMsPerFrame / bestFfmpeg.wallMsPerFrame);
    return 0;
}
