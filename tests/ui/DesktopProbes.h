// What the tests of a whole dialog on their own X server ask of it: a bounded
// wait for what the program's other threads or the display do, and where the
// pointer is. Include it after the Qt headers: Xlib's macros follow it.
#pragma once

#include <QPoint>

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xlib.h>

// The bound only keeps a broken program from hanging the run.
inline bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

inline QPoint pointer()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return {-1, -1};
    Window root, child;
    int rx = -1, ry = -1, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(d);
    return {rx, ry};
}
