// Opening a private display connection and finding the primary monitor.
#include "x11/X11Display.h"

#include <X11/extensions/Xrandr.h>

#include <mutex>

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
    keepGoingOnErrors();
    DisplayPtr display(XOpenDisplay(nullptr));
    disarmExit(display.get());
    return display;
}

Rect primaryRect(Display* dpy) {
    const int screen = DefaultScreen(dpy);
    Rect whole{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase)) return whole;
    const Window root = RootWindow(dpy, screen);
    const RROutput primary = XRRGetOutputPrimary(dpy, root);
    if (primary == None) return whole;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    if (!res) return whole;
    Rect found = whole;
    if (XRROutputInfo* out = XRRGetOutputInfo(dpy, res, primary)) {
        if (out->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, out->crtc)) {
                if (crtc->width > 0 && crtc->height > 0)
                    found = {crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(out);
    }
    XRRFreeScreenResources(res);
    return found;
}

}  // namespace plat::x11
