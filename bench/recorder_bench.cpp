// Recorder benchmark: on an X display with moving content and a sound server
// whose output plays a tone, the CPU time per recorded second of our screen
// recorder (capture, conversion, H.264, the loopback's AAC track, the silent
// output, every thread of the process) against ffmpeg recording the same
// screen and the output's monitor into MP4 at the same settings; the frames
// written at 25 fps; where the two tracks end, with and without a pause; and
// the cost of a watermark.
// Run through bench/recorder-bench.sh, which brings its own Xvfb and server.
#include <signal.h>
#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "media/ScreenCaptureService.h"
#include "media/ScreenRecorder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

struct FileFacts {
    bool opened = false;
    int videoPackets = 0;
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

void report(const char* name, const Run& run)
{
    std::printf("  %s: %.1f s recorded, %d frames, CPU %.3f s per recorded second, audio ends %+.0f ms from the video\n",
                name, run.file.videoEnd, run.file.videoPackets, run.cpuPerSecond(),
                (run.file.audioEnd - run.file.videoEnd) * 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc > 2 && std::strcmp(argv[1], "--mover") == 0)
        return bench::runMover(std::atoi(argv[2]));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int fastSeconds = std::max(5, seconds / 3);

    char pattern[] = "/tmp/castora-recorder-bench.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const pid_t mover =
        bench::spawn({argv[0], "--mover", std::to_string(4 * seconds + 2 * fastSeconds + 60)}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ScreenCaptureService capture;
    const std::uint64_t probeId = capture.start(5.0f);
    const int width = capture.width(), height = capture.height();
    capture.stop(probeId);
    const RecordParameters defaults = RecordParameters::fromSettings(10, 1);

    const Run ours = runOurs(capture, 10, seconds, dir + "/ours.MP4", "");
    const Run reference =
        runReference(10, seconds, width & ~1, height & ~1, defaults.bitRate(width, height), dir + "/reference.mp4");
    const Run fast = runOurs(capture, 25, fastSeconds, dir + "/fast.MP4", "");
    QImage mark(256, 128, QImage::Format_ARGB32);
    mark.fill(qRgba(255, 255, 255, 160));
    const std::string markPath = dir + "/mark.png";
    mark.save(QString::fromStdString(markPath));
    const Run marked = runOurs(capture, 10, seconds, dir + "/marked.MP4", markPath);
    const Run paused = runOurs(capture, 10, seconds, dir + "/paused.MP4", "", fastSeconds);

    if (mover > 0) {
        kill(mover, SIGTERM);
        waitpid(mover, nullptr, 0);
    }

    std::printf("recorder %dx%d, %d s at 10 fps, quality 1 (%lld bit/s), sound from the output's monitor\n", width,
                height, seconds, static_cast<long long>(defaults.bitRate(width, height)));
    report("ours", ours);
    report("reference (ffmpeg x11grab + pulse, libx264 ultrafast/zerolatency, AAC)", reference);
    report("ours with a 256x128 watermark", marked);
    report("ours at 25 fps", fast);
    report(("ours paused " + std::to_string(fastSeconds) + " s in the middle").c_str(), paused);
    const double ratio = reference.cpuPerSecond() > 0 ? ours.cpuPerSecond() / reference.cpuPerSecond() : 0;
    const double markedRatio = reference.cpuPerSecond() > 0 ? marked.cpuPerSecond() / reference.cpuPerSecond() : 0;
    const double fastShare = fast.file.videoEnd > 0 ? fast.file.videoPackets / (25.0 * fast.file.videoEnd) : 0;
    double endDifferenceMs = 0;
    for (const Run* run : {&ours, &marked, &fast, &paused})
        endDifferenceMs = std::max(endDifferenceMs, std::abs(run->file.audioEnd - run->file.videoEnd) * 1000.0);
    std::printf("  CPU ratio ours/reference: %.2f (target <= 0.8); with the watermark %.2f\n", ratio, markedRatio);
    std::printf("  frames at 25 fps: %.1f%% of 25 a second (target >= 98%%)\n", fastShare * 100.0);
    std::printf("  audio-video end difference, worst of our four: %.0f ms (target < 100 ms)\n", endDifferenceMs);
    std::printf("  targets: %s ratio, %s frames, %s end difference\n", ratio > 0 && ratio <= 0.8 ? "met" : "MISSED",
                fastShare >= 0.98 ? "met" : "MISSED", endDifferenceMs < 100 ? "met" : "MISSED");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
