// Helpers shared by the benchmarks that watch a screen: moving content on the
// X display, CPU time from the resource usage, and child processes started
// from an argument list.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// environ is the process environment handed to each child in spawn, so children see the same
// variables as this process.
extern char** environ;

namespace bench {

// Adds user and system CPU time into milliseconds: for example 1 s 500000 µs of user time and 0 s
// 250000 µs of system time give 1500 + 250 = 1750 ms.
inline double cpuMsOf(const rusage& usage)
{
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

// who is a getrusage selector such as RUSAGE_SELF or RUSAGE_CHILDREN; children are counted only
// once they have been waited for.
inline double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return cpuMsOf(usage);
}

// Moving content: coloured boxes sliding over a full-screen window, 60 times a second.
inline int runMover(int seconds)
{
    Display* display = XOpenDisplay(nullptr);
    // Returns 1 when no X display can be opened, and 0 after a full run.
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    // override_redirect keeps the window manager from placing or decorating the window, so it
    // covers the whole screen at 0,0.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x203040;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int tick = 0; std::chrono::steady_clock::now() < end; ++tick) {
        XSetForeground(display, gc, 0x203040);
        XFillRectangle(display, window, gc, 0, 0, w, h);
        for (int i = 0; i < 12; ++i) {
            XSetForeground(display, gc, (0x3F1F7Fu * (i + 1) + tick * 0x010203u) & 0xFFFFFF);
            // Each box moves at its own speed and wraps with % so it stays on screen; box 0 at
            // tick 100 is at x 700 and y 500.
            const int x = (tick * (7 + i * 3) + i * 150) % w;
            const int y = (tick * (5 + i * 2) + i * 90) % h;
            XFillRectangle(display, window, gc, x, y, 240, 180);
        }
        XFlush(display);
        // A 16 ms sleep gives about 60 frames a second, fewer once the drawing time is added.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    XCloseDisplay(display);
    return 0;
}

// Starts args[0], looked up through PATH, with args as its argument list, and returns the child's
// pid or -1 if it could not be started; quiet sends the child's stdout and stderr to /dev/null.
inline pid_t spawn(const std::vector<std::string>& args, bool quiet)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace bench
