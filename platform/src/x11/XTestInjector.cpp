// Input injection through the XTest extension: the X stand-in for the
// system's synthetic-input call.
#include "platform/Input.h"
#include "x11/VirtualKeys.h"
#include "x11/X11Display.h"

#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <mutex>

namespace plat {

int absoluteToPixel(std::int64_t a, int extent) {
    if (extent <= 0) return 0;
    // a = pixel * 65535 / extent cut toward zero; the interval of pixels that
    // give a is shorter than one pixel (extent < 65535), so its ceiling is the
    // one pixel that made a. Negative values mirror the positive ones.
    const std::int64_t magnitude = a < 0 ? -a : a;
    const std::int64_t pixel = (magnitude * extent + 65534) / 65535;
    return static_cast<int>(a < 0 ? -pixel : pixel);
}

namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelUpButton = 4;
constexpr unsigned kWheelDownButton = 5;

struct ButtonFlag {
    unsigned flag;
    unsigned button;
    bool press;
};
constexpr ButtonFlag kButtonFlags[] = {
    {kMouseLeftDown, kLeftButton, true},
    {kMouseLeftUp, kLeftButton, false},
    {kMouseRightDown, kRightButton, true},
    {kMouseRightUp, kRightButton, false},
};

// Once the display is lost nothing is sent: a call on the broken connection
// could wait for ever (see X11Display.h), and the phone's input has nowhere
// to go.
class XTestInjector final : public InputInjector {
public:
    explicit XTestInjector(x11::DisplayPtr dpy) : dpy_(std::move(dpy)) {}

    bool sendMouse(const MouseInput& input) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (displayLost()) return false;
        Display* d = dpy_.get();
        if (input.flags & kMouseMove) moveLocked(input);
        for (const auto& b : kButtonFlags)
            if (input.flags & b.flag) XTestFakeButtonEvent(d, b.button, b.press ? True : False, CurrentTime);
        if (input.flags & kMouseWheel) wheelLocked(input.wheel);
        if (displayLost()) return false;
        XSync(d, False);
        return true;
    }

    bool sendKeys(const std::vector<KeyInput>& keys) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (displayLost()) return false;
        Display* d = dpy_.get();
        bool all = true;
        for (const auto& k : keys) {
            const KeySym sym = x11::keysymForVirtualKey(k.vk);
            const KeyCode code = sym ? XKeysymToKeycode(d, sym) : 0;
            if (code == 0) {
                all = false;
                continue;
            }
            XTestFakeKeyEvent(d, code, k.up ? False : True, CurrentTime);
        }
        if (displayLost()) return false;
        XSync(d, False);
        return all;
    }

    ScreenSize primaryScreen() override {
        std::lock_guard<std::mutex> guard(lock_);
        const x11::Rect r = x11::primaryRect(dpy_.get());
        return {r.width, r.height};
    }

    bool cursorPos(int& x, int& y) override {
        std::lock_guard<std::mutex> guard(lock_);
        int rootX = 0, rootY = 0;
        if (!queryPointerLocked(rootX, rootY)) return false;
        const x11::Rect r = x11::primaryRect(dpy_.get());
        if (displayLost()) return false;
        x = rootX - r.x;
        y = rootY - r.y;
        return true;
    }

private:
    bool queryPointerLocked(int& rootX, int& rootY) {
        if (displayLost()) return false;
        Display* d = dpy_.get();
        Window root = 0, child = 0;
        int winX = 0, winY = 0;
        unsigned mask = 0;
        return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    }

    // Relative moves are made absolute too: the server's pointer acceleration
    // would otherwise stretch them, and the phone means exact pixels.
    void moveLocked(const MouseInput& input) {
        Display* d = dpy_.get();
        int x = 0, y = 0;
        if (input.flags & kMouseAbsolute) {
            const x11::Rect r = x11::primaryRect(d);
            x = r.x + absoluteToPixel(input.dx, r.width);
            y = r.y + absoluteToPixel(input.dy, r.height);
        } else {
            if (!queryPointerLocked(x, y)) return;
            x += input.dx;
            y += input.dy;
        }
        if (displayLost()) return;
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    }

    // X knows only whole notches: partial wheel data is kept until it adds up.
    void wheelLocked(int wheel) {
        wheelRest_ += wheel;
        while (std::abs(wheelRest_) >= kWheelDelta && !displayLost()) {
            const bool up = wheelRest_ > 0;
            const unsigned button = up ? kWheelUpButton : kWheelDownButton;
            XTestFakeButtonEvent(dpy_.get(), button, True, CurrentTime);
            XTestFakeButtonEvent(dpy_.get(), button, False, CurrentTime);
            wheelRest_ += up ? -kWheelDelta : kWheelDelta;
        }
    }

    std::mutex lock_;  // guards the display connection and wheelRest_
    x11::DisplayPtr dpy_;
    int wheelRest_ = 0;
};

}  // namespace

std::shared_ptr<InputInjector> systemInputInjector() {
    static std::mutex lock;
    static std::weak_ptr<InputInjector> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (auto existing = shared.lock()) return existing;
    x11::DisplayPtr dpy = x11::openDisplay();
    if (!dpy) return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy.get(), &eventBase, &errorBase, &major, &minor)) return nullptr;
    auto injector = std::make_shared<XTestInjector>(std::move(dpy));
    shared = injector;
    return injector;
}

}  // namespace plat
