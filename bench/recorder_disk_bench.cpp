// Recorder disk benchmark: what a recording at the highest quality writes in
// a minute on an X display with moving content (the figure the rewrite's
// reserve rests on); how long the phone's stop takes and how long the
// finisher's thread works after it (the last sync and the rewrite); what
// each fragment's sync costs on that thread; and a rewrite of ten minutes at
// the highest quality with its write-back paced every 4 MB, against the copy
// written whole and synced once at its end, as before: the time, and the
// longest single wait for the disk, which is what the program's end may
// have to wait for.
// Run through bench/recorder-disk-bench.sh, which brings its own Xvfb and
// sound server.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "media/RecordingDisk.h"
#include "media/RecordingFinisher.h"
#include "media/ScreenCaptureService.h"
#include "media/ScreenRecorder.h"

namespace {

namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;

double msSince(WallClock::time_point begun)
{
    return std::chrono::duration<double, std::milli>(WallClock::now() - begun).count();
}

double megabytes(const std::string& path)
{
    std::error_code ec;
    return static_cast<double>(fs::file_size(path, ec)) / 1e6;
}

// The system's syncs, timed.
struct TimedSyncs {
    std::mutex lock;
    int count = 0;
    double longestMs = 0;

    RecordingDisk disk()
    {
        RecordingDisk d;
        const auto timed = [this](bool (*sync)(int)) {
            return [this, sync](int fd) {
                const auto begun = WallClock::now();
                const bool done = sync(fd);
                const double ms = msSince(begun);
                std::lock_guard<std::mutex> guard(lock);
                ++count;
                longestMs = std::max(longestMs, ms);
                return done;
            };
        };
        d.syncFile = timed([](int fd) { return ::fdatasync(fd) == 0; });
        d.syncFolder = timed([](int fd) { return ::fsync(fd) == 0; });
        return d;
    }
    void reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        count = 0;
        longestMs = 0;
    }
};

bool writeFragmented(const std::string& path, int seconds, std::int64_t bitRate)
{
    const std::string command =
        "ffmpeg -hide_banner -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=10 -f lavfi -i "
        "sine=f=1000:r=44100 -t " + std::to_string(seconds) +
        " -c:v libx264 -preset ultrafast -b:v " + std::to_string(bitRate) +
        " -g 50 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 64k -ac 2 -movflags "
        "frag_keyframe+empty_moov+default_base_moof " + path;
    return std::system(command.c_str()) == 0;
}

void rewriteOnce(const char* how, const std::string& original, const std::string& path, std::int64_t checkBytes)
{
    fs::copy_file(original, path, fs::copy_options::overwrite_existing);
    ::sync();
    TimedSyncs syncs;
    RecordingDisk disk = syncs.disk();
    disk.copyCheckBytes = checkBytes;
    RecordingFinisher finisher(disk);
    std::string why;
    const auto begun = WallClock::now();
    const bool done = finisher.rewrite(path, why);
    const double ms = msSince(begun);
    std::printf("    %s: %s in %.0f ms; the longest single sync %.0f ms\n", how,
                done ? "rewritten" : ("not rewritten: " + why).c_str(), ms, syncs.longestMs);
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc > 2 && std::strcmp(argv[1], "--mover") == 0)
        return bench::runMover(std::atoi(argv[2]));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string dir = argc > 2 ? argv[2] : fs::temp_directory_path().string();
    const std::string scratch = dir + "/castora-disk-bench-" + std::to_string(::getpid());
    fs::create_directories(scratch);
    const pid_t mover = bench::spawn({argv[0], "--mover", std::to_string(seconds + 30)}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ScreenCaptureService capture;
    TimedSyncs syncs;
    ScreenRecorder::Environment env;
    env.capture = &capture;
    env.disk = syncs.disk();
    ScreenRecorder recorder(std::move(env));
    const RecordParameters highest = RecordParameters::fromSettings(10, 3);
    const std::string recording = scratch + "/highest.MP4";
    if (!recorder.record(recording, false, highest, "")) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    const int width = capture.width(), height = capture.height();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double writtenMB = megabytes(recording);
    const int fragmentSyncs = syncs.count;
    const double longestFragmentSyncMs = syncs.longestMs;
    const auto stopping = WallClock::now();
    recorder.stop();
    const double stopMs = msSince(stopping);
    const auto finishing = WallClock::now();
    recorder.waitFinished();
    const double finishMs = msSince(finishing);
    if (mover > 0) {
        kill(mover, SIGTERM);
        waitpid(mover, nullptr, 0);
    }
    const std::int64_t rate = highest.bitRate(width, height);
    std::printf("recorder disk, %dx%d, quality 3 (%lld bit/s), 10 fps, %d s, in %s\n", width, height,
                static_cast<long long>(rate), seconds, dir.c_str());
    std::printf("  written: %.1f MB, %.1f MB a minute, %.0f MB in ten minutes (the reserve: %.0f MB)\n", writtenMB,
                writtenMB * 60 / seconds, writtenMB * 600 / seconds, RecordingDisk::kReserveBytes / 1e6);
    std::printf("  syncs while recording (finisher's thread): %d, longest %.1f ms\n", fragmentSyncs,
                longestFragmentSyncMs);
    std::printf("  the stop answered in %.1f ms; the finisher's last sync and rewrite after it took %.0f ms\n", stopMs,
                finishMs);

    std::printf("  a rewrite of ten minutes at %lld bit/s at 1920x1080:\n", static_cast<long long>(rate));
    const std::string tenMinutes = scratch + "/ten-minutes.MP4";
    if (writeFragmented(tenMinutes, 600, rate)) {
        std::printf("    the file: %.1f MB\n", megabytes(tenMinutes));
        rewriteOnce("paced, every 4 MB", tenMinutes, scratch + "/paced.MP4", RecordingDisk::kCopyCheckBytes);
        rewriteOnce("whole, one sync at the end (before)", tenMinutes, scratch + "/whole.MP4", INT64_MAX);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
