// A private connection to the X display for one backend, and the primary
// screen's place on the root window.
#pragma once

#include "platform/DisplayLoss.h"

#include <X11/Xlib.h>

#include <memory>

namespace plat::x11 {

// A connection whose display has gone is left open: closing it is a call
// on it, and after the library's I/O error any call may wait for ever for
// a reply. The process ends soon after.
struct DisplayCloser {
    void operator()(Display* d) const {
        if (d && !displayLost()) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens $DISPLAY; null when there is none, and once the display has been
// lost. A connection that breaks later makes its calls fail instead of
// ending the process (see DisplayLoss.h); its owner asks displayLost()
// before each call from then on.
DisplayPtr openDisplay();

// Replaces the library's exit on a broken connection with the loss report.
void disarmExit(Display* display);

// Xlib's error handler is one for the whole process and by default ends it:
// this puts in one that lets a refused request fail alone. openDisplay does
// it; libraries with Xlib connections of their own (SDL) need it first too.
void keepGoingOnErrors();

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The primary monitor (RandR), or the whole default screen when RandR names
// none; asked of the server at each call, so a mode change counts at once.
// An empty rectangle once the display is lost.
Rect primaryRect(Display* dpy);

// The pointer on the root window, in the display's pixels, through a
// connection shared by every thread; false when there is no display.
bool pointerOnRoot(int& x, int& y);

}  // namespace plat::x11
