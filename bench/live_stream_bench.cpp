// Live-stream benchmark: on an X display with moving content, the cost per
// frame of grabbing the screen, converting and encoding it, and the time from the
// grab until a phone on loopback has read the packet; then the same size and
// rate through ffmpeg's x11grab with libx264 ultrafast/zerolatency as the
// reference. Run through bench/live-stream-bench.sh, which brings its own Xvfb.
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "media/ScreenEncoder.h"
#include "net/PeerFrame.h"
#include "net/SocketIo.h"
#include "platform/ScreenSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock milliseconds: only differences mean anything, and the stream and phone threads
// share this clock for latency.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread only, so the per-stage figures leave out the phone thread and any
// encoder threads.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The two ends of one loopback TCP connection: the pipeline writes sendFd and the phone thread
// reads readFd.
struct PhoneLink {
    int sendFd = -1;
    int readFd = -1;
};

// Binding to port 0 lets the kernel pick a free port, and getsockname learns it. Connecting before
// accept works because listen queues the finished handshake. The listener is closed once accepted;
// the connection stays open.
PhoneLink connectPhone()
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t len = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len);
    ::listen(listener, 1);
    PhoneLink link;
    link.readFd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(link.readFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    link.sendFd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(link.sendFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::close(listener);
    return link;
}

// Takes a copy so sorting leaves the caller's vector alone. For an even count it gives the upper
// middle: size 4 gives index 2.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The index is p * size, truncated and clamped to the last element. For example, 300 values at p =
// 0.95 give index 285, and 10 values give 9.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

// The per-frame figures are divided by packets sent (frames), not by loop turns.
struct OurFigures {
    int frames = 0;
    double seconds = 0;
    double cpuPerFrame = 0;
    double grabMs = 0, scaleMs = 0, encodeMs = 0;
    double wallMs = 0;  // time from grab to packet sent, per frame
    double latencyMedian = 0, latencyP95 = 0;
    int width = 0, height = 0;
};

// The pipeline of one live stream: grab, copy into the shared frame, scale,
// encode, frame once and write to the phone; the phone reads on its own thread.
OurFigures runOurs(int fps, int seconds)
{
    // On an early return every figure stays zero, including the width and height.
    OurFigures f;
    std::string error;
    auto source = plat::openX11ScreenSource(&error);
    if (!source) {
        std::fprintf(stderr, "no screen: %s\n", error.c_str());
        return f;
    }
    const EncodedSize size = ScreenEncoder::encodedSize(source->width(), source->height());
    f.width = size.width;
    f.height = size.height;
    EncoderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.fps = fps;
    // fps / 5 is integer division: 30 fps gives 6 * 256000 = 1,536,000 bit/s, with a tolerance of
    // 768,000. The GOP is fps * 8 frames, which is eight seconds at any rate.
    settings.bitRate = static_cast<std::int64_t>(fps / 5) * 256000;
    settings.bitRateTolerance = static_cast<int>(settings.bitRate / 2);
    settings.gopSize = fps * 8;
    ScreenEncoder encoder;
    if (!encoder.open(settings, source->width(), source->height()))
        return f;
    // Packed at width * 4 bytes per row. The source's lineSize may be larger, hence the row-by-row
    // copy below.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(source->width()) * 4 * source->height());

    PhoneLink link = connectPhone();
    // Guards grabTimes and latencies, which both threads touch.
    std::mutex lock;
    // A FIFO: one grab time is pushed for each packet sent and one is popped for each message
    // read, so the nth message read is matched with the nth packet's grab.
    std::deque<double> grabTimes;
    std::vector<double> latencies;
    std::thread phone([&] {
        FrameReader reader(link.readFd, "phone");
        PeerMessage m;
        // Reads until readFrame returns anything but a message, for example once sendFd has been
        // shut down.
        while (reader.readFrame(m) == FrameReader::Result::Message) {
            const double t = nowMs();
            std::lock_guard<std::mutex> guard(lock);
            if (!grabTimes.empty()) {
                latencies.push_back(t - grabTimes.front());
                grabTimes.pop_front();
            }
        }
    });

    const double period = 1000.0 / fps;
    // Taken with RUSAGE_SELF, so cpuPerFrame covers every thread of the process, unlike the
    // per-stage thread times.
    const double cpu0 = bench::cpuMs(RUSAGE_SELF);
    const double start = nowMs();
    double grabCpu = 0, scaleCpu = 0, encodeCpu = 0;
    double wall = 0;
    // Paced by deadlines, as the reference paces itself: a slow frame is
    // made up by a shorter wait after it.
    double deadline = start;
    // A frame started before the limit still finishes, so the run can slightly exceed seconds.
    while (nowMs() - start < seconds * 1000.0) {
        const double t0 = nowMs();
        // c and c2 take turns marking stage boundaries on this thread's CPU clock.
        double c = threadCpuMs();
        source->capture();
        // Latency is measured from here, right after the capture and before the copy.
        const double grabbed = nowMs();
        for (int y = 0; y < source->height(); ++y)
            std::memcpy(frame.data() + static_cast<std::size_t>(y) * source->width() * 4,
                        source->pixels() + static_cast<std::size_t>(y) * source->lineSize(), source->width() * 4u);
        double c2 = threadCpuMs();
        grabCpu += c2 - c;
        encoder.scale(frame.data(), source->width() * 4);
        c = threadCpuMs();
        scaleCpu += c - c2;
        // f.frames counts callback calls, that is packets sent, not grabs.
        encoder.encode([&](const EncodedPacket& packet) {
            Json::Value inner(Json::objectValue);
            inner["keyFrame"] = packet.keyFrame;
            auto framed = buildFrame("com.vantorel.qv.msg.MsgLiveData", inner, packet.data, packet.size);
            {
                std::lock_guard<std::mutex> guard(lock);
                // Pushed before sendAll, so the grab time is queued before the phone can read the
                // message.
                grabTimes.push_back(grabbed);
            }
            sendAll(framed->getLen(), link.sendFd, framed->getBuffer());
            ++f.frames;
        });
        encodeCpu += threadCpuMs() - c;
        wall += nowMs() - t0;
        // The deadline moves by a fixed period whatever the frame took. At 30 fps, if the first
        // frame ends at 40 ms, rest is below zero and there is no sleep; the next deadline is
        // still 66.7 ms.
        deadline += period;
        const double rest = deadline - nowMs();
        if (rest > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(rest * 1000)));
    }
    // The measured duration, not the requested one, so overrun shows in the sustained rate.
    f.seconds = (nowMs() - start) / 1000.0;
    // max(1, frames) avoids dividing by zero when no packet was sent.
    f.cpuPerFrame = (bench::cpuMs(RUSAGE_SELF) - cpu0) / std::max(1, f.frames);
    f.grabMs = grabCpu / std::max(1, f.frames);
    f.scaleMs = scaleCpu / std::max(1, f.frames);
    f.encodeMs = encodeCpu / std::max(1, f.frames);
    f.wallMs = wall / std::max(1, f.frames);
    ::shutdown(link.sendFd, SHUT_RDWR);
    ::close(link.sendFd);
    // Shutting down sendFd ends the phone's stream, so its loop exits and join returns. readFd is
    // closed only after the thread is done with it.
    phone.join();
    ::close(link.readFd);
    // Read after the join, so no lock is needed.
    f.latencyMedian = median(latencies);
    f.latencyP95 = percentile(latencies, 0.95);
    return f;
}

struct ReferenceFigures {
    int frames = 0;
    double cpuPerFrame = 0;
    bool ran = false;
};

// Uses the same fps, duration, size, bit rate and GOP as runOurs. ffmpeg writes its progress to
// stderr, which goes to a log named after this process's pid.
ReferenceFigures runReference(int fps, int seconds, int width, int height)
{
    ReferenceFigures r;
    const char* display = std::getenv("DISPLAY");
    // Matches settings.bitRate: 30 fps gives "1536k".
    const std::string bitRate = std::to_string((fps / 5) * 256) + "k";
    const std::string log = "/tmp/live-stream-bench-ffmpeg." + std::to_string(getpid()) + ".log";
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "info",
        "-f", "x11grab", "-framerate", std::to_string(fps), "-video_size",
        std::to_string(width) + "x" + std::to_string(height), "-i", display ? display : ":0",
        "-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
        "-b:v", bitRate, "-g", std::to_string(fps * 8), "-bf", "0", "-pix_fmt", "yuv420p",
        "-f", "null", "-"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the log as descriptor 2 in the child only.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    int status = 0;
    rusage usage{};
    // wait4 returns this child's usage directly, with no need for a before-and-after difference.
    wait4(pid, &status, 0, &usage);
    const double cpu = bench::cpuMsOf(usage);
    // The last "frame=" count ffmpeg printed.
    if (FILE* in = std::fopen(log.c_str(), "r")) {
        std::string text;
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            text.append(chunk, n);
        std::fclose(in);
        // The last progress line holds the final count. atoi skips the spaces after the six
        // characters of "frame=": "frame=  300 fps=" gives 300.
        const auto at = text.rfind("frame=");
        if (at != std::string::npos)
            r.frames = std::atoi(text.c_str() + at + 6);
    }
    std::remove(log.c_str());
    // Counts as run only if a frame count was found in the log.
    r.ran = r.frames > 0;
    r.cpuPerFrame = cpu / std::max(1, r.frames);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    // Writing to a closed socket then fails with an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    // In this mode the same binary runs as a child that keeps the screen content moving.
    if (argc > 2 && std::strcmp(argv[1], "--mover") == 0)
        return bench::runMover(std::atoi(argv[2]));
    const int fps = argc > 1 ? std::atoi(argv[1]) : 30;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    // 2 * seconds covers both measured runs, and 10 seconds more keeps the mover alive past them.
    const pid_t mover = bench::spawn({argv[0], "--mover", std::to_string(2 * seconds + 10)}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const OurFigures ours = runOurs(fps, seconds);
    // Given our encoded size, so both encoders work on the same picture size.
    const ReferenceFigures ref = runReference(fps, seconds, ours.width, ours.height);
    if (mover > 0) {
        kill(mover, SIGTERM);
        waitpid(mover, nullptr, 0);
    }

    // Guards against a zero duration when runOurs returned early.
    const double sustained = ours.frames / std::max(0.001, ours.seconds);
    std::printf("live stream %dx%d at %d fps for %d s\n", ours.width, ours.height, fps, seconds);
    std::printf("  ours: %d frames, %.1f fps sustained\n", ours.frames, sustained);
    std::printf("  ours: CPU per frame %.2f ms (grab+copy %.2f, scale %.2f, encode+send %.2f on the stream thread)\n",
                ours.cpuPerFrame, ours.grabMs, ours.scaleMs, ours.encodeMs);
    std::printf("  ours: wall time from grab to packet sent %.2f ms per frame\n", ours.wallMs);
    std::printf("  ours: grab-to-phone latency median %.2f ms, 95th percentile %.2f ms\n", ours.latencyMedian,
                ours.latencyP95);
    if (ref.ran) {
        std::printf("  reference (ffmpeg x11grab, libx264 ultrafast/zerolatency): %d frames, CPU per frame %.2f ms\n",
                    ref.frames, ref.cpuPerFrame);
        std::printf("  CPU ratio ours/reference: %.2f (target <= 0.8)\n", ours.cpuPerFrame / ref.cpuPerFrame);
    } else {
        std::printf("  reference: ffmpeg did not run\n");
    }
    // The fps target is 97% of the requested rate (29.1 at 30 fps); the latency target is a median
    // under 30 ms.
    std::printf("  targets: %s fps, %s latency\n", sustained >= fps * 0.97 ? "met" : "MISSED",
                ours.latencyMedian < 30.0 ? "met" : "MISSED");
    // The exit status is 0 whether or not the targets are met; the results are only printed.
    return 0;
}
