// Grabbing the real X display: a window of a known colour shows up in the
// grabbed pixels and in the capture service's shared frame.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "media/ScreenCaptureService.h"
#include "platform/ScreenSource.h"

// Passed to posix_spawnp so the server inherits the test's environment.
extern char** environ;

namespace {

// Windows of other tests on a shared display could cover ours: each test runs
// an X server of its own and points DISPLAY at it while it lives.
class PrivateXServer {
public:
    // -displayfd makes Xvfb write its chosen display number, ended by a newline, to the pipe's
    // write end. The constructor reads that number back from the read end.
    explicit PrivateXServer(std::vector<std::string> extra = {})
    {
        int fds[2];
        // If the pipe fails, running_ stays false, and the test's assertion on running() stops it.
        if (pipe(fds) != 0)
            return;
        // The 320x240 24-bit screen is the size the grab test asserts on the source.
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                         "320x240x24", "-nolisten", "tcp"};
        // Extra arguments follow the defaults, such as the pair that starts the server without
        // MIT-SHM.
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets no copy of the read end. Its stderr goes to /dev/null.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid_ at -1. The read loop is then skipped, and the destructor
        // signals nothing.
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so a server that dies before writing ends the read with
        // end of file instead of a hang.
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c;
        // Bytes arrive one at a time until the newline, each waited for up to 20 s. A timeout, end
        // of file or error ends the loop early.
        while (pid_ > 0 && poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        // The old DISPLAY is kept so the destructor can restore it. If DISPLAY was unset,
        // previous_ stays empty and the destructor unsets it.
        if (const char* old = std::getenv("DISPLAY"))
            previous_ = old;
        if (!number.empty()) {
            // Only a number that was read marks the server running: "1" gives DISPLAY ":1".
            setenv("DISPLAY", (":" + number).c_str(), 1);
            running_ = true;
        }
    }
    ~PrivateXServer()
    {
        if (previous_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", previous_.c_str(), 1);
        if (pid_ > 0) {
            // SIGTERM stops the server, and waitpid reaps it so no zombie remains.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return running_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
    std::string previous_;
};

// The window spans x 40..159 and y 30..109, inside the 320x240 screen.
constexpr int kX = 40, kY = 30, kW = 120, kH = 80;

// A borderless window placed exactly, painted by the server in one colour.
class ColouredWindow {
public:
    explicit ColouredWindow(unsigned long rgb)
    {
        // This opens whatever DISPLAY names, so a PrivateXServer must already be alive.
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return;
        XSetWindowAttributes attributes{};
        // override_redirect keeps the window at kX, kY undecorated and unmoved.
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        const int screen = DefaultScreen(display_);
        window_ = XCreateWindow(display_, RootWindow(display_, screen), kX, kY, kW, kH, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(display_, window_, ExposureMask);
        XMapRaised(display_, window_);
        XEvent event;
        // This blocks until the window's first Expose event, so the background is painted before
        // anything grabs the screen.
        XWindowEvent(display_, window_, ExposureMask, &event);  // shown and painted
        // XSync waits until the server has handled every request sent so far.
        XSync(display_, False);
    }
    ~ColouredWindow()
    {
        if (!display_)
            return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool shown() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// The fields follow the grab's byte order; the fourth byte is ignored.
struct Bgra {
    std::uint8_t b, g, r;
};

// lineSize is bytes per row and each pixel is 4 bytes. The centre (100, 70) with lineSize 1280
// sits at 70 * 1280 + 400 = 90000.
Bgra pixelAt(const std::uint8_t* pixels, int lineSize, int x, int y)
{
    const std::uint8_t* p = pixels + static_cast<std::size_t>(lineSize) * y + x * 4;
    return {p[0], p[1], p[2]};
}

TEST(ScreenGrab, AWindowOfKnownColourShowsInTheGrab)
{
    struct Case {
        const char* what;
        std::vector<std::string> serverArgs;
    };
    // The second server lacks MIT-SHM, so the source must fall back to plain image reads.
    const Case cases[] = {
        {"shared memory", {}},
        {"plain image reads", {"-extension", "MIT-SHM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is declared after the server, so it closes its connection before the server
        // is killed.
        PrivateXServer server(c.serverArgs);
        ASSERT_TRUE(server.running());
        ColouredWindow window(0xC08020);  // r C0, g 80, b 20
        ASSERT_TRUE(window.shown());
        std::string error;
        auto source = plat::openX11ScreenSource(&error);
        ASSERT_TRUE(source) << error;
        ASSERT_EQ(source->width(), 320);
        ASSERT_EQ(source->height(), 240);
        ASSERT_TRUE(source->capture());

        const Bgra inside = pixelAt(source->pixels(), source->lineSize(), kX + kW / 2, kY + kH / 2);
        EXPECT_EQ(inside.r, 0xC0);
        EXPECT_EQ(inside.g, 0x80);
        EXPECT_EQ(inside.b, 0x20);
        // Top row first: the window's top-left corner is where X puts it.
        const Bgra corner = pixelAt(source->pixels(), source->lineSize(), kX, kY);
        EXPECT_EQ(corner.r, 0xC0);
        // (39, 29) lies just outside the window's top-left corner, so its red must differ.
        const Bgra outside = pixelAt(source->pixels(), source->lineSize(), kX - 1, kY - 1);
        EXPECT_NE(outside.r, 0xC0);
    }
}

TEST(ScreenGrab, TheCaptureServiceSharesTheScreen)
{
    PrivateXServer server;
    ASSERT_TRUE(server.running());
    ColouredWindow window(0x10E040);
    ASSERT_TRUE(window.shown());
    ScreenCaptureService service;
    // start returns the id that stop takes back at the end.
    const auto id = service.start(20.0f);
    ASSERT_GT(service.width(), 0);
    // The service fills its frame on its own schedule, so the test polls. lockFrame and
    // unlockFrame bracket each read of the pixels.
    EXPECT_TRUE(mediatest::waitUntil([&] {
        const CaptureFrame& frame = service.lockFrame();
        // (45, 35) lies inside the window.
        const Bgra p = pixelAt(frame.pixels.data(), frame.lineSize, kX + 5, kY + 5);
        service.unlockFrame();
        return p.r == 0x10 && p.g == 0xE0 && p.b == 0x40;
    }));
    service.stop(id);
}

}  // namespace
