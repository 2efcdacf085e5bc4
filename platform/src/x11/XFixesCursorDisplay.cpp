// The cursor display counter over XFixes: the cursor is hidden on the root
// window (every window of the screen) while the count is below 0. XFixes keeps
// a hide for as long as the connection that asked stays open, so the counter
// owns a connection of its own for the life of the process.
#include "platform/CursorDisplay.h"
#include "x11/X11Display.h"

#include <X11/extensions/Xfixes.h>

#include <mutex>

namespace plat {
namespace {

class XFixesCursorDisplay final : public CursorDisplay {
public:
    int showCursor(bool show) override {
        std::lock_guard<std::mutex> guard(lock_);
        const bool wasHidden = count_ < 0;
        count_ += show ? 1 : -1;
        const bool hidden = count_ < 0;
        if (hidden != wasHidden) apply(hidden);
        return count_;
    }

    int count() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }

private:
    // Caller holds lock_. Nothing once the display is lost: the hide ends
    // with the server, and a call on the broken connection could wait for ever.
    void apply(bool hide) {
        if (displayLost()) return;
        if (!dpy_ && !opened_) {
            opened_ = true;
            dpy_ = x11::openDisplay();
            int eventBase = 0, errorBase = 0;
            if (dpy_ && !XFixesQueryExtension(dpy_.get(), &eventBase, &errorBase)) dpy_.reset();
        }
        if (!dpy_ || displayLost()) return;
        Display* d = dpy_.get();
        if (hide)
            XFixesHideCursor(d, DefaultRootWindow(d));
        else
            XFixesShowCursor(d, DefaultRootWindow(d));
        XFlush(d);
    }

    mutable std::mutex lock_;
    int count_ = 0;
    bool opened_ = false;
    x11::DisplayPtr dpy_;
};

std::mutex installLock;
std::shared_ptr<CursorDisplay> installed;

}  // namespace

CursorDisplay& cursorDisplay() {
    static XFixesCursorDisplay real;
    std::lock_guard<std::mutex> guard(installLock);
    return installed ? *installed : real;
}

void installCursorDisplay(std::shared_ptr<CursorDisplay> replacement) {
    std::lock_guard<std::mutex> guard(installLock);
    installed = std::move(replacement);
}

}  // namespace plat
