// Recorder benchmark: on an X display with moving content and a sound server
// whose output plays a tone, the CPU time per recorded second of our screen
// recorder (capture, conversion, H.264, the loopback's AAC track, the silent
// output, every thread of the process) against ffmpeg recording the same
// screen and the output's monitor into MP4 at the same settings; the frames
// written at 25 fps; where the two tracks end, with and without a pause; the
// cost of a watermark; what a stop's rewrite of the file into a plain MP4
// costs after 20 s and after ten minutes; and, on an injected clock, how long
// the phone's next voice and the stop wait after a long silence in the
// phone's voice (between its words, or from the recording's start), how long
// the picture stands still when the voice comes back, and how much memory
// the recording takes meanwhile.
// Run through bench/recorder-bench.sh, which brings its own Xvfb and server.
#include <signal.h>
#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "RecorderTestSupport.h"
#include "media/RecordingFinisher.h"
#include "media/ScreenCaptureService.h"
#include "media/ScreenRecorder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct FileFacts {
    bool opened = false;
    int videoPackets = 0;
    std::vector<double> videoTimes;  // seconds, in file order
    double videoEnd = 0;  // seconds: the last frame's time plus its duration
    double audioEnd = 0;
};

FileFacts probe(const std::string& path)
{
    FileFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return facts;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return facts;
    }
    facts.opened = true;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        const double end = (packet->pts + packet->duration) * av_q2d(stream->time_base);
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++facts.videoPackets;
            facts.videoTimes.push_back(packet->pts * av_q2d(stream->time_base));
            facts.videoEnd = std::max(facts.videoEnd, end);
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            facts.audioEnd = std::max(facts.audioEnd, end);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return facts;
}

struct Run {
    FileFacts file;
    double cpuMs = 0;
    double cpuPerSecond() const { return file.videoEnd > 0 ? cpuMs / 1000.0 / file.videoEnd : 0; }
};

// With pausedSeconds, the recording is paused for that long in its middle.
Run runOurs(ScreenCaptureService& capture, int fps, int seconds, const std::string& path,
            const std::string& watermark, int pausedSeconds = 0)
{
    ScreenRecorder::Environment env;
    env.capture = &capture;
    ScreenRecorder recorder(std::move(env));
    Run run;
    const double cpu0 = bench::cpuMs(RUSAGE_SELF);
    if (!recorder.record(path, false, RecordParameters::fromSettings(fps, 1), watermark)) {
        std::fprintf(stderr, "our recording did not start\n");
        return run;
    }
    if (!watermark.empty() && !recorder.hasWatermark())
        std::fprintf(stderr, "the watermark was not taken\n");
    if (pausedSeconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
        recorder.pause();
        std::this_thread::sleep_for(std::chrono::seconds(pausedSeconds));
        recorder.resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    recorder.stop();
    run.cpuMs = bench::cpuMs(RUSAGE_SELF) - cpu0;
    run.file = probe(path);
    return run;
}

Run runReference(int fps, int seconds, int width, int height, std::int64_t bitRate, const std::string& path)
{
    Run run;
    const char* display = std::getenv("DISPLAY");
    const char* monitor = std::getenv("CASTORA_BENCH_MONITOR");
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error",
        "-f", "x11grab", "-framerate", std::to_string(fps), "-video_size",
        std::to_string(width) + "x" + std::to_string(height), "-i", display ? display : ":0",
        "-f", "pulse", "-i", monitor ? monitor : "default",
        "-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
        "-b:v", std::to_string(bitRate), "-g", std::to_string(fps * 5), "-bf", "0", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "64k", "-ar", "44100", "-ac", "2", path};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.cpuMs = bench::cpuMsOf(usage);
    run.file = probe(path);
    return run;
}

using WallClock = std::chrono::steady_clock;

double msSince(WallClock::time_point begun)
{
    return std::chrono::duration<double, std::milli>(WallClock::now() - begun).count();
}

// The process's resident memory now, in bytes.
std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct SilenceRun {
    int silenceSeconds = 0;
    bool fromTheStart = false;  // no words before the first silence
    double nextVoiceMs = 0;   // the first voice chunk after the silence, on the phone's thread
    double stillSeconds = 0;  // the longest step between pictures while the voice came back
    double stopMs = 0;        // the stop after a second silence as long
    double growthMB = 0;      // resident memory, highest from the silence's first minute to the stop's end
    FileFacts file;
};

// The longest step between consecutive pictures that both lie in [from, to]
// (seconds of the file).
double longestStill(const std::vector<double>& times, double from, double to)
{
    std::vector<double> inside;
    std::copy_if(times.begin(), times.end(), std::back_inserter(inside),
                 [&](double t) { return t >= from && t <= to; });
    std::sort(inside.begin(), inside.end());
    double longest = 0;
    for (std::size_t i = 1; i < inside.size(); ++i)
        longest = std::max(longest, inside[i] - inside[i - 1]);
    return longest;
}

// The highest resident memory while it lives, sampled every 20 ms.
class MemoryWatch {
public:
    MemoryWatch() : thread_([this] {
        while (!done_) {
            highest_ = std::max<std::int64_t>(highest_, residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~MemoryWatch() { finish(); }
    std::int64_t finish()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return highest_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<std::int64_t> highest_{0};
    std::thread thread_;
};

// A voice recording on an injected clock, as the phone of a long lesson
// speaks: a second of voice (left out when the phone is quiet from the
// start), the silence in steps of a minute (each given a moment of the wall's
// clock, as the real minute would give the recorder's threads), a second of
// voice again, a second silence as long, the stop. Between the steps the
// clock runs with the wall's, and the voice is spoken at its own pace, so a
// picture that stands still while the voice comes back shows in the file.
SilenceRun runSilence(ScreenCaptureService& capture, int silenceSeconds, bool fromTheStart, const std::string& path)
{
    const auto wallStart = WallClock::now();
    std::atomic<std::int64_t> skippedUs{1'000'000};  // the clock's steps, on top of the wall's time
    const auto clock = [&] {
        return skippedUs.load() +
               std::chrono::duration_cast<std::chrono::microseconds>(WallClock::now() - wallStart).count();
    };
    ScreenRecorder::Environment env;
    env.capture = &capture;
    env.clockUs = clock;
    ScreenRecorder recorder(std::move(env));
    SilenceRun run;
    run.silenceSeconds = silenceSeconds;
    run.fromTheStart = fromTheStart;
    const auto chunks = recordertest::chunks(recordertest::adtsTone(44100, 2, 1.0, 1000), 4);
    const auto chunkTime = std::chrono::microseconds(4 * 1024 * 1000000LL / 44100);
    const std::int64_t startUs = clock();
    if (!recorder.record(path, true, RecordParameters::fromSettings(10, 1), "")) {
        std::fprintf(stderr, "the voice recording did not start\n");
        return run;
    }
    const auto recordedS = [&] { return (clock() - startUs) / 1e6; };
    // Each chunk leaves the phone once spoken.
    const auto speak = [&](bool timeFirst) {
        const auto begin = WallClock::now();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            std::this_thread::sleep_until(begin + chunkTime * (i + 1));
            const auto begun = WallClock::now();
            recorder.feedVoice(chunks[i].data(), chunks[i].size());
            if (timeFirst && i == 0)
                run.nextVoiceMs = msSince(begun);
        }
    };
    std::unique_ptr<MemoryWatch> watch;
    std::int64_t before = 0;
    const auto beQuiet = [&] {
        for (int quiet = 0; quiet < silenceSeconds; quiet += 60) {
            skippedUs += std::min(60, silenceSeconds - quiet) * 1'000'000LL;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // Counted from the end of the first minute, when the encoders
            // have taken what they keep.
            if (!watch) {
                before = residentBytes();
                watch = std::make_unique<MemoryWatch>();
            }
        }
    };
    if (!fromTheStart)
        speak(false);
    beQuiet();
    const double wordsFrom = recordedS();
    speak(true);
    // A moment for the pictures after the words.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double wordsTo = recordedS();
    beQuiet();
    const auto stopping = WallClock::now();
    recorder.stop();
    run.stopMs = msSince(stopping);
    run.growthMB = static_cast<double>(watch->finish() - before) / (1 << 20);
    // The file is read once rewritten, not while it is replaced.
    recorder.waitFinished();
    run.file = probe(path);
    run.stillSeconds = longestStill(run.file.videoTimes, wordsFrom, wordsTo);
    return run;
}

// A recording of the given length and bit rate written as the recorder
// writes it (fragments at each key frame), then the rewrite into a plain MP4.
double rewriteMs(const std::string& fragmented)
{
    RecordingFinisher finisher;
    std::string why;
    const auto begun = WallClock::now();
    if (!finisher.rewrite(fragmented, why)) {
        std::fprintf(stderr, "the rewrite failed: %s\n", why.c_str());
        return -1;
    }
    return msSince(begun);
}

bool writeFragmented(const std::string& path, int seconds, int width, int height, std::int64_t bitRate)
{
    const std::string command = "ffmpeg -hide_banner -nostdin -y -loglevel error -f lavfi -i testsrc2=size=" +
                                std::to_string(width) + "x" + std::to_string(height) +
                                ":rate=10 -f lavfi -i sine=f=1000:r=44100 -t " + std::to_string(seconds) +
                                " -c:v libx264 -preset ultrafast -b:v " + std::to_string(bitRate) +
                                " -g 50 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 64k -ac 2 -movflags "
                                "frag_keyframe+empty_moov+default_base_moof " + path;
    return std::system(command.c_str()) == 0;
}

void report(const char* name, const Run& run)
{
    std::printf("  %s: %.1f s recorded, %d frames, CPU %.3f s per recorded second, audio ends %+.0f ms from the video\n",
                name, run.file.videoEnd, run.file.videoPackets, run.cpuPerSecond(),
                (run.file.audioEnd - run.file.videoEnd) * 1000.0);
}

// Our recordings against the reference, made while the screen moves.
struct Comparison {
    int seconds = 0, fastSeconds = 0;
    int width = 0, height = 0;
    Run ours, reference, fast, marked, paused;
};

Comparison recordBoth(ScreenCaptureService& capture, int seconds, const std::string& dir)
{
    Comparison c;
    c.seconds = seconds;
    c.fastSeconds = std::max(5, seconds / 3);
    const std::uint64_t probeId = capture.start(5.0f);
    c.width = capture.width();
    c.height = capture.height();
    capture.stop(probeId);
    const RecordParameters defaults = RecordParameters::fromSettings(10, 1);
    c.ours = runOurs(capture, 10, seconds, dir + "/ours.MP4", "");
    c.reference = runReference(10, seconds, c.width & ~1, c.height & ~1, defaults.bitRate(c.width, c.height),
                               dir + "/reference.mp4");
    c.fast = runOurs(capture, 25, c.fastSeconds, dir + "/fast.MP4", "");
    QImage mark(256, 128, QImage::Format_ARGB32);
    mark.fill(qRgba(255, 255, 255, 160));
    const std::string markPath = dir + "/mark.png";
    mark.save(QString::fromStdString(markPath));
    c.marked = runOurs(capture, 10, seconds, dir + "/marked.MP4", markPath);
    c.paused = runOurs(capture, 10, seconds, dir + "/paused.MP4", "", c.fastSeconds);
    return c;
}

// The comparison's figures, and what the stop's rewrite costs: for our own
// recording, and for one of ten minutes at the same size and bit rate
// written the same way.
void reportComparison(const Comparison& c, const std::string& dir)
{
    const RecordParameters defaults = RecordParameters::fromSettings(10, 1);
    std::printf("recorder %dx%d, %d s at 10 fps, quality 1 (%lld bit/s), sound from the output's monitor\n", c.width,
                c.height, c.seconds, static_cast<long long>(defaults.bitRate(c.width, c.height)));
    report("ours", c.ours);
    report("reference (ffmpeg x11grab + pulse, libx264 ultrafast/zerolatency, AAC)", c.reference);
    report("ours with a 256x128 watermark", c.marked);
    report("ours at 25 fps", c.fast);
    report(("ours paused " + std::to_string(c.fastSeconds) + " s in the middle").c_str(), c.paused);
    const double referenceCpu = c.reference.cpuPerSecond();
    const double ratio = referenceCpu > 0 ? c.ours.cpuPerSecond() / referenceCpu : 0;
    const double markedRatio = referenceCpu > 0 ? c.marked.cpuPerSecond() / referenceCpu : 0;
    const double fastShare = c.fast.file.videoEnd > 0 ? c.fast.file.videoPackets / (25.0 * c.fast.file.videoEnd) : 0;
    double endDifferenceMs = 0;
    for (const Run* run : {&c.ours, &c.marked, &c.fast, &c.paused})
        endDifferenceMs = std::max(endDifferenceMs, std::abs(run->file.audioEnd - run->file.videoEnd) * 1000.0);
    std::printf("  CPU ratio ours/reference: %.2f (target <= 0.8); with the watermark %.2f\n", ratio, markedRatio);
    std::printf("  frames at 25 fps: %.1f%% of 25 a second (target >= 98%%)\n", fastShare * 100.0);
    std::printf("  audio-video end difference, worst of our four: %.0f ms (target < 100 ms)\n", endDifferenceMs);
    std::printf("  targets: %s ratio, %s frames, %s end difference\n", ratio > 0 && ratio <= 0.8 ? "met" : "MISSED",
                fastShare >= 0.98 ? "met" : "MISSED", endDifferenceMs < 100 ? "met" : "MISSED");

    const std::int64_t rate = defaults.bitRate(c.width, c.height);
    const auto bytes = [](const std::string& path) {
        std::error_code ec;
        return static_cast<double>(fs::file_size(path, ec)) / (1 << 20);
    };
    const std::string tenMinutes = dir + "/ten-minutes.MP4";
    const double oursMB = bytes(dir + "/ours.MP4");
    const double oursRewriteMs = rewriteMs(dir + "/ours.MP4");
    std::printf("  rewrite into a plain MP4 (on the finisher's thread, after the stop answered):\n");
    std::printf("    our %d s recording (%.1f MB): %.0f ms\n", c.seconds, oursMB, oursRewriteMs);
    if (writeFragmented(tenMinutes, 600, c.width & ~1, c.height & ~1, rate)) {
        const double tenMB = bytes(tenMinutes);
        std::printf("    ten minutes at %lld bit/s (%.1f MB): %.0f ms\n", static_cast<long long>(rate), tenMB,
                    rewriteMs(tenMinutes));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc > 2 && std::strcmp(argv[1], "--mover") == 0)
        return bench::runMover(std::atoi(argv[2]));
    // 0: the silences alone.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // Silences in the phone's voice to try, in seconds (whole minutes), each
    // once between the words and once from the recording's start.
    std::vector<int> silenceLengths;
    for (int i = 2; i < argc; ++i)
        silenceLengths.push_back(std::max(1, std::atoi(argv[i])));
    if (silenceLengths.empty())
        silenceLengths = {120, 600, 3600};
    int silenceWallSeconds = 0;
    for (const int quiet : silenceLengths)
        silenceWallSeconds += 2 * (2 * (quiet + 59) / 60 * 400 / 1000 + 3);

    char pattern[] = "/tmp/castora-recorder-bench.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const int comparisonSeconds = seconds > 0 ? 4 * seconds + 2 * std::max(5, seconds / 3) : 0;
    const pid_t mover =
        bench::spawn({argv[0], "--mover", std::to_string(comparisonSeconds + silenceWallSeconds + 60)}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ScreenCaptureService capture;
    Comparison comparison;
    if (seconds > 0)
        comparison = recordBoth(capture, seconds, dir);
    std::vector<SilenceRun> silences;
    for (const int quiet : silenceLengths) {
        for (const bool fromTheStart : {false, true})
            silences.push_back(runSilence(capture, quiet, fromTheStart,
                                          dir + "/quiet" + std::to_string(quiet) + (fromTheStart ? "-start" : "") +
                                              ".MP4"));
    }
    if (mover > 0) {
        kill(mover, SIGTERM);
        waitpid(mover, nullptr, 0);
    }

    if (seconds > 0)
        reportComparison(comparison, dir);
    std::printf("a silence in the phone's voice (injected clock):\n");
    for (const SilenceRun& run : silences)
        std::printf("  %d s %s: next voice %.1f ms (target < 100), still picture %.2f s, stop %.0f ms "
                    "(target < 1000), memory +%.1f MB, tracks end %+.0f ms apart\n",
                    run.silenceSeconds, run.fromTheStart ? "from the start" : "between words", run.nextVoiceMs,
                    run.stillSeconds, run.stopMs, run.growthMB, (run.file.audioEnd - run.file.videoEnd) * 1000.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
