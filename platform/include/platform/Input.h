// Synthetic pointer and keyboard input, described the way the phone protocol
// thinks of it: Windows mouse-event flags, absolute coordinates on a 0..65535
// scale of the primary screen, wheel data in 120ths of a notch and virtual keys.
#pragma once

#include "platform/System.h"  // ScreenSize

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

// Mouse-event flags (the values of the Windows input API).
constexpr unsigned kMouseMove = 0x0001;
constexpr unsigned kMouseLeftDown = 0x0002;
constexpr unsigned kMouseLeftUp = 0x0004;
constexpr unsigned kMouseRightDown = 0x0008;
constexpr unsigned kMouseRightUp = 0x0010;
constexpr unsigned kMouseWheel = 0x0800;
constexpr unsigned kMouseAbsolute = 0x8000;

// One wheel notch in wheel data.
constexpr int kWheelDelta = 120;

// One pointer event. With kMouseAbsolute, dx/dy are on the 0..65535 scale of
// the primary screen and only matter together with kMouseMove; without it they
// are a distance in pixels. wheel is used with kMouseWheel only.
struct MouseInput {
    unsigned flags = 0;
    int dx = 0;
    int dy = 0;
    int wheel = 0;
    bool operator==(const MouseInput&) const = default;
};

// One key transition of a Windows virtual key.
struct KeyInput {
    std::uint16_t vk = 0;
    bool up = false;
    bool operator==(const KeyInput&) const = default;
};

class InputInjector {
public:
    virtual ~InputInjector() = default;
    // One injection of one pointer event. False when nothing could be injected.
    virtual bool sendMouse(const MouseInput& input) = 0;
    // One injection of several key events, applied in order.
    virtual bool sendKeys(const std::vector<KeyInput>& keys) = 0;
    // The primary screen in pixels, the scale of absolute coordinates.
    virtual ScreenSize primaryScreen() = 0;
    // The cursor position in pixels of the primary screen.
    virtual bool cursorPos(int& x, int& y) = 0;
};

// The pixel that an absolute coordinate a (0..65535 scale, from
// pixel * 65535 / extent cut toward zero) was made from: the exact inverse of
// that scaling, also for coordinates off the screen. extent <= 0 gives 0.
int absoluteToPixel(std::int64_t a, int extent);

// The virtual-key code of an X keysym: the inverse of the table by which
// injected virtual keys become keysyms (either case of a letter gives its
// key). 0 for a keysym without a virtual key.
std::uint16_t virtualKeyForKeysym(unsigned long keysym);

// The injector of the X display named by $DISPLAY (XTest). One per process;
// null when there is no display or it lacks the XTest extension.
std::shared_ptr<InputInjector> systemInputInjector();

}  // namespace plat
