// Replaces the arrow cursor of every window on the X display. X has no single
// system cursor: named cursors are swapped through XFixes, and the root
// window (the desktop) gets the cursor directly.
#include "platform/Cursor.h"
#include "x11/X11Display.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <mutex>

namespace plat {
namespace {

// The names under which toolkits and cursor themes load the arrow.
constexpr const char* kArrowNames[] = {"left_ptr", "default", "arrow", "top_left_arrow"};

std::uint32_t premultiplied(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | mul((argb >> 16) & 0xFF) << 16 | mul((argb >> 8) & 0xFF) << 8 | mul(argb & 0xFF);
}

struct ImagesFree {
    void operator()(XcursorImages* images) const { XcursorImagesDestroy(images); }
};

class XFixesCursor final : public SystemCursor {
public:
    explicit XFixesCursor(x11::DisplayPtr dpy) : dpy_(std::move(dpy)) {}

    // Once the display is lost, every call here does nothing: there are no
    // windows left to show a cursor, and a call on the broken connection
    // could wait for ever (see X11Display.h).
    ~XFixesCursor() override {
        std::lock_guard<std::mutex> guard(lock_);
        if (current_ && !displayLost()) XFreeCursor(dpy_.get(), current_);
    }

    bool setArrow(const CursorData& cursor) override {
        if (cursor.frames.empty()) return false;
        std::unique_ptr<XcursorImages, ImagesFree> images(XcursorImagesCreate(static_cast<int>(cursor.frames.size())));
        if (!images) return false;
        for (const CursorFrame& f : cursor.frames) {
            XcursorImage* img = XcursorImageCreate(f.image.width, f.image.height);
            if (!img) return false;
            img->xhot = static_cast<XcursorDim>(f.image.hotX);
            img->yhot = static_cast<XcursorDim>(f.image.hotY);
            img->delay = static_cast<XcursorUInt>(f.delayMs);
            for (std::size_t i = 0; i < f.image.argb.size(); ++i) img->pixels[i] = premultiplied(f.image.argb[i]);
            images->images[images->nimage++] = img;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (displayLost()) return false;
        const Cursor made = XcursorImagesLoadCursor(dpy_.get(), images.get());
        if (made == None || displayLost()) return false;
        // Named like the arrow, so that the next install or the restore finds
        // it again in the windows it has been put into.
        XFixesSetCursorName(dpy_.get(), made, kArrowNames[0]);
        installLocked(made);
        replaced_ = true;
        return true;
    }

    void restore() override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!replaced_ || displayLost()) return;
        Cursor theme = XcursorLibraryLoadCursor(dpy_.get(), "left_ptr");
        if (theme == None && !displayLost()) theme = XCreateFontCursor(dpy_.get(), XC_left_ptr);
        installLocked(theme);
        replaced_ = false;
    }

private:
    // Caller holds lock_. The cursor stays ours until the next install, so
    // the windows that now show it keep a live resource.
    void installLocked(Cursor c) {
        if (displayLost()) return;
        Display* d = dpy_.get();
        for (const char* name : kArrowNames) XFixesChangeCursorByName(d, c, name);
        XDefineCursor(d, DefaultRootWindow(d), c);
        if (current_) XFreeCursor(d, current_);
        current_ = c;
        if (!displayLost()) XSync(d, False);
    }

    std::mutex lock_;  // guards the display connection, current_ and replaced_
    x11::DisplayPtr dpy_;
    Cursor current_ = None;
    bool replaced_ = false;
};

}  // namespace

std::shared_ptr<SystemCursor> systemCursor() {
    static std::mutex lock;
    static std::shared_ptr<SystemCursor> shared;  // keeps the installed cursor alive
    std::lock_guard<std::mutex> guard(lock);
    if (shared) return shared;
    x11::DisplayPtr dpy = x11::openDisplay();
    if (!dpy) return nullptr;
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(dpy.get(), &eventBase, &errorBase)) return nullptr;
    shared = std::make_shared<XFixesCursor>(std::move(dpy));
    return shared;
}

}  // namespace plat
