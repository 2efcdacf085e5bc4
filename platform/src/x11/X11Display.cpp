// Opening a private display connection and finding the primary monitor.
#include "x11/X11Display.h"

#include <X11/extensions/Xrandr.h>

#include <mutex>
#include <optional>

namespace plat::x11 {

namespace {

// Xlib's own handler ends the process on any protocol error. A request of
// ours that the server refuses must only fail that request.
int keepGoing(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

void keepGoingOnErrors() {
    static std::once_flag handlerSet;
    std::call_once(handlerSet, [] { XSetErrorHandler(keepGoing); });
}

DisplayPtr openDisplay() {
    if (displayLost()) return nullptr;
    keepGoingOnErrors();
    DisplayPtr display(XOpenDisplay(nullptr));
    disarmExit(display.get());
    return display;
}

namespace {

// The root window's size as the server has it now. Xlib's Screen fields keep
// the size the connection was opened with (no connection of ours reads the
// events that update them), so they would hide a mode change on a desktop
// without a primary output.
Rect wholeScreen(Display* dpy, Window root) {
    Window parentRoot = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, root, &parentRoot, &x, &y, &width, &height, &border, &depth)) return {};
    return {0, 0, static_cast<int>(width), static_cast<int>(height)};
}

// The primary output's place on the root window; nothing when RandR names
// none or the output shows nothing. Each round trip may be the one that
// finds the display gone: the next is not made then (the frees are local).
std::optional<Rect> primaryOutput(Display* dpy, Window root) {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || displayLost()) return std::nullopt;
    const RROutput primary = XRRGetOutputPrimary(dpy, root);
    if (primary == None || displayLost()) return std::nullopt;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    if (!res) return std::nullopt;
    std::optional<Rect> found;
    XRROutputInfo* out = displayLost() ? nullptr : XRRGetOutputInfo(dpy, res, primary);
    if (out) {
        if (out->crtc != None && !displayLost()) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, out->crtc)) {
                if (crtc->width > 0 && crtc->height > 0)
                    found = Rect{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(out);
    }
    XRRFreeScreenResources(res);
    return found;
}

}  // namespace

Rect primaryRect(Display* dpy) {
    if (displayLost()) return {};
    const Window root = RootWindow(dpy, DefaultScreen(dpy));
    if (const std::optional<Rect> primary = primaryOutput(dpy, root)) return *primary;
    if (displayLost()) return {};
    return wholeScreen(dpy, root);
}

}  // namespace plat::x11
