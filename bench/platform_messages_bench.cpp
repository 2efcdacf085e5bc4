// Cost of the platform layer's hot paths: a cross-thread send to a window
// (what the dispatcher does for every remote pointer move), posts through the
// event loop, and profile reads and writes.
#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/MessageWindow.h"
#include "platform/Profile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since start divided by n, in microseconds: 40 ms over 20000 calls gives 2.00 us. n
// must not be zero.
double usPer(Clock::time_point start, int n) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

class EchoWindow : public plat::MessageWindow {
public:
    // Counts every message onMessage handles, sends included; it is atomic because benchPosts
    // resets it and polls it while a worker posts.
    std::atomic<int> posts{0};

protected:
    // Replies with the message's first argument, so each send gets back its own index.
    std::intptr_t onMessage(unsigned, std::uintptr_t w, std::intptr_t) override {
        ++posts;
        return static_cast<std::intptr_t>(w);
    }
};

// throughLoop picks what serves the window on the main thread while the worker sends: Qt's event
// loop, or waitServingMessages. Either way it serves until the worker sets done.
void benchSends(EchoWindow& win, bool throughLoop) {
    constexpr int n = 20000;
    std::atomic<bool> done{false};
    auto start = Clock::now();
    std::thread sender([&] {
        for (int i = 0; i < n; ++i) plat::sendMessage(win.id(), plat::WM_USER, static_cast<std::uintptr_t>(i), 0);
        done = true;
    });
    // Each wait is capped at 10 ms, so done is checked again even when no event arrives.
    if (throughLoop)
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    else
        plat::waitServingMessages([&] { return done.load(); }, 10);
    sender.join();
    std::printf("send from a worker, served by %-22s %8.2f us per send\n",
                throughLoop ? "the event loop:" : "waitServingMessages:", usPer(start, n));
}

void benchPosts(EchoWindow& win) {
    constexpr int n = 200000;
    // Reset because the sends in benchSends also went through onMessage and raised the count.
    win.posts = 0;
    auto start = Clock::now();
    std::thread poster([&] {
        for (int i = 0; i < n; ++i) plat::postMessage(win.id(), plat::WM_USER, 0, 0);
    });
    while (win.posts < n) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    poster.join();
    std::printf("post from a worker until handled:              %8.2f us per post\n", usPer(start, n));
}

void benchProfile() {
    // A fixed folder under the temporary directory, removed again at the end.
    auto dir = std::filesystem::temp_directory_path() / "platform-bench-profile";
    std::filesystem::create_directories(dir);
    plat::Profile prof((dir / "bench.ini").string());
    constexpr int writes = 500, reads = 200000;
    auto start = Clock::now();
    // i % 30 cycles over keys k0 to k29, so after the first 30 writes each write changes a value
    // already in the file.
    for (int i = 0; i < writes; ++i) prof.writeInt("SET", "k" + std::to_string(i % 30), i);
    std::printf("profile write (30 values in the file):          %8.2f us per write\n", usPer(start, writes));
    start = Clock::now();
    long sum = 0;
    // The sum is printed, so the reads' results are used.
    for (int i = 0; i < reads; ++i) sum += prof.getInt("SET", "k7", 0);
    std::printf("profile read (file unchanged):                  %8.2f us per read (%ld)\n", usPer(start, reads),
                sum % 10);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    // Uses Qt's offscreen platform unless one is already chosen, so the benchmark needs no
    // display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    EchoWindow win;
    benchSends(win, false);
    benchSends(win, true);
    benchPosts(win);
    benchProfile();
    return 0;
}
