// Turns the phone's pointer and key messages into injected input, or into the
// overlay and window actions that take their place while an overlay is shown.
// Knows nothing of JSON: the dispatcher reads the fields and calls in here.
#pragma once

#include "net/InputTargets.h"
#include "platform/Input.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace castora3 {

// Virtual keys used by the routes.
namespace vk {
constexpr std::uint16_t SHIFT = 0x10, CONTROL = 0x11, MENU = 0x12, LCONTROL = 0xA2;
constexpr std::uint16_t PRIOR = 0x21, NEXT = 0x22, F4 = 0x73, ADD = 0x6B, SUBTRACT = 0x6D;
constexpr std::uint16_t KEY_C = 0x43, KEY_V = 0x56, KEY_X = 0x58;
}  // namespace vk

// Cut toward zero, then 1 more when the part cut off is 0.5 or more: -1.7
// gives -1, -0.5 gives 0, 0.5 gives 1.
int roundToInt(float value);

// A pointer coordinate from a phone ("dx", "dy") as the pixel count the
// actions use: NaN counts as 0, the value is held to +-32767 (so the 16-bit
// spotlight packing and the absolute scaling cannot overflow), narrowed to
// single precision and rounded by roundToInt.
int phoneCoordinate(double value);

class InputActions {
public:
    InputActions(plat::InputInjector& injector, DialogLink& dialog, InputWindows& windows);

    // MsgMouseEvent and MsgMotionEvent with their coordinates already rounded.
    void mouseEvent(int action, bool absolute, int x, int y);
    void motionEvent(int action, bool absolute, int x, int y);
    // MsgKeyEvent (Android key code) and MsgKeyEventEx (virtual key).
    void keyEvent(int androidKeyCode);
    void keyEventEx(int keyCode, bool shift, bool ctrl, bool alt);

    // The input helpers, also used by other handlers.
    void sendMouseInput(unsigned flags, bool absolute, int x, int y);
    void pressKey(std::uint16_t key);
    void pressKeyCombo(std::uint16_t key, std::uint16_t modifier);
    void pasteKeys();

    // The controlling phone has gone: a press of its pen or finger that never
    // got its release is released, else the PC's own mouse would drag from
    // then on. Nothing is sent when no press is outstanding.
    void releaseHeldButton();

private:
    // One injection: every modifier down in order, the key down, the
    // modifiers up in reverse order, the key up.
    void pressChord(std::uint16_t key, const std::vector<std::uint16_t>& modifiers);
    void click(unsigned down, unsigned up, bool absolute, int x, int y);
    void remotePointer(int x, int y, bool absolute, bool up, bool down);
    void pageRoute(bool forward);
    void closeRoute();
    void zoomRoute(bool zoomIn);

    plat::InputInjector& injector_;
    DialogLink& dialog_;
    InputWindows& windows_;
    // A MsgMotionEvent press injected and not yet released; written on the
    // phone's receiving thread, read at its departure.
    std::atomic<bool> leftHeld_{false};
};

}  // namespace castora3
