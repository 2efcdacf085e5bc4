// What the display server itself says of the screen and the pointer, in its
// own pixels (see System.h and PointerPixels.h): Qt's screen objects belong
// to the user-interface thread and count the desktop's scaled units, while
// the phone's receiving threads need real pixels, and Qt rounds the pointer's
// position to those units.
#include "platform/System.h"
#include "x11/X11Display.h"

#include <mutex>

namespace plat {

namespace {

std::mutex displayLock;
x11::DisplayPtr sharedDisplay;  // guarded by displayLock; opened on first use

// Null once the display is lost: the connection gets no further call.
Display* openedLocked() {
    if (displayLost()) return nullptr;
    if (!sharedDisplay) sharedDisplay = x11::openDisplay();
    return sharedDisplay.get();
}

}  // namespace

ScreenSize primaryScreenPixels() {
    std::lock_guard<std::mutex> guard(displayLock);
    Display* d = openedLocked();
    if (!d) return {};
    const x11::Rect r = x11::primaryRect(d);
    return {r.width, r.height};
}

namespace x11 {

bool pointerOnRoot(int& x, int& y) {
    std::lock_guard<std::mutex> guard(displayLock);
    Display* d = openedLocked();
    if (!d) return false;
    Window root = 0, child = 0;
    int winX = 0, winY = 0;
    unsigned mask = 0;
    return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &winX, &winY, &mask);
}

}  // namespace x11

}  // namespace plat
