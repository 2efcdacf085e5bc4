// Pointer and key actions of the phone, with the routes that hand keys to the
// whiteboard, the photo wall, the magnifier, the spotlight or the single-photo
// view while one of them is in front.
#include "net/InputActions.h"

#include "ui/WindowMessages.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace castora3 {

using plat::KeyInput;
using plat::MouseInput;

int roundToInt(float value) {
    const float cut = std::trunc(value);
    return static_cast<int>(cut) + (value - cut >= 0.5f ? 1 : 0);
}

int phoneCoordinate(double value) {
    constexpr double kLimit = 32767.0;
    if (std::isnan(value)) return 0;
    return roundToInt(static_cast<float>(std::clamp(value, -kLimit, kLimit)));
}

InputActions::InputActions(plat::InputInjector& injector, DialogLink& dialog, InputWindows& windows)
    : injector_(injector), dialog_(dialog), windows_(windows) {}

void InputActions::sendMouseInput(unsigned flags, bool absolute, int x, int y) {
    if (!absolute) {
        const bool move = flags == plat::kMouseMove;
        injector_.sendMouse({flags, move ? x : 0, move ? y : 0, 0});
        return;
    }
    const plat::ScreenSize screen = injector_.primaryScreen();
    if (screen.width <= 0 || screen.height <= 0) return;
    // 64 bits: the product overflows 32 bits for coordinates beyond 32767.
    const int ax = static_cast<int>(static_cast<std::int64_t>(x) * 65535 / screen.width);
    const int ay = static_cast<int>(static_cast<std::int64_t>(y) * 65535 / screen.height);
    injector_.sendMouse({plat::kMouseMove | plat::kMouseAbsolute, ax, ay, 0});
    if (flags != plat::kMouseMove) injector_.sendMouse({flags | plat::kMouseAbsolute, ax, ay, 0});
}

void InputActions::click(unsigned down, unsigned up, bool absolute, int x, int y) {
    sendMouseInput(down, absolute, x, y);
    sendMouseInput(up, absolute, x, y);
}

// A relative pointer has just been injected, so the cursor already stands
// where the pen belongs: its position is the pen's point. Adding the move once
// more would put the pen one move ahead of the pointer.
void InputActions::remotePointer(int x, int y, bool absolute, bool up, bool down) {
    if (!absolute) {
        int cx = 0, cy = 0;
        if (!injector_.cursorPos(cx, cy)) return;
        x = cx;
        y = cy;
    }
    dialog_.sendRemotePointer(x, y, up, down);
}

void InputActions::mouseEvent(int action, bool absolute, int x, int y) {
    switch (action) {
    case 1: click(plat::kMouseLeftDown, plat::kMouseLeftUp, absolute, x, y); break;
    case 2:
        click(plat::kMouseLeftDown, plat::kMouseLeftUp, absolute, x, y);
        click(plat::kMouseLeftDown, plat::kMouseLeftUp, absolute, x, y);
        break;
    case 3: click(plat::kMouseRightDown, plat::kMouseRightUp, absolute, x, y); break;
    case 4: {
        if (x == 0 && y == 0) return;
        const UiFlags ui = dialog_.uiFlags();
        if (ui.spotMode) {
            const auto packed = static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) << 16 |
                                static_cast<std::uint16_t>(y);
            dialog_.post(WM_SPOT_COMMAND, 5, static_cast<std::intptr_t>(packed));
            return;
        }
        sendMouseInput(plat::kMouseMove, absolute, x, y);
        if (ui.brushMode) remotePointer(x, y, absolute, false, false);
        break;
    }
    case 5: injector_.sendMouse({plat::kMouseWheel, 0, 0, std::clamp(y, -plat::kWheelDelta, plat::kWheelDelta)}); break;
    default: break;
    }
}

void InputActions::motionEvent(int action, bool absolute, int x, int y) {
    switch (action) {
    case 0:
        dialog_.setPenDown(true);
        leftHeld_ = true;
        sendMouseInput(plat::kMouseLeftDown, absolute, x, y);
        if (dialog_.uiFlags().brushMode) remotePointer(x, y, absolute, false, true);
        break;
    case 1:
        sendMouseInput(plat::kMouseLeftUp, absolute, x, y);
        if (dialog_.uiFlags().brushMode) remotePointer(x, y, absolute, true, false);
        dialog_.setPenDown(false);
        leftHeld_ = false;
        break;
    case 2:
        sendMouseInput(plat::kMouseMove, absolute, x, y);
        if (dialog_.uiFlags().brushMode) remotePointer(x, y, absolute, false, false);
        break;
    default: break;
    }
}

namespace {

enum class KeyAction { Press, PageBack, PageForward, CtrlCombo, Close, ZoomIn, ZoomOut };

struct AndroidKey {
    int code;
    KeyAction action;
    std::uint16_t key;
};

constexpr AndroidKey kAndroidKeys[] = {
    {19, KeyAction::Press, 0x26},        // DPAD_UP: VK_UP
    {20, KeyAction::Press, 0x28},        // DPAD_DOWN: VK_DOWN
    {21, KeyAction::Press, 0x25},        // DPAD_LEFT: VK_LEFT
    {22, KeyAction::Press, 0x27},        // DPAD_RIGHT: VK_RIGHT
    {24, KeyAction::Press, 0xAF},        // VOLUME_UP
    {25, KeyAction::Press, 0xAE},        // VOLUME_DOWN
    {66, KeyAction::Press, 0x0D},        // ENTER: VK_RETURN
    {92, KeyAction::PageBack, vk::PRIOR},
    {93, KeyAction::PageForward, vk::NEXT},
    {111, KeyAction::Press, 0x1B},       // ESCAPE
    {135, KeyAction::Press, 0x74},       // F5
    {250, KeyAction::CtrlCombo, vk::KEY_V},  // paste
    {251, KeyAction::CtrlCombo, vk::KEY_C},  // copy
    {252, KeyAction::CtrlCombo, vk::KEY_X},  // cut
    {253, KeyAction::Close, 0},
    {254, KeyAction::ZoomIn, 0},
    {255, KeyAction::ZoomOut, 0},
};

}  // namespace

void InputActions::keyEvent(int androidKeyCode) {
    const auto* entry = std::find_if(std::begin(kAndroidKeys), std::end(kAndroidKeys),
                                     [androidKeyCode](const AndroidKey& k) { return k.code == androidKeyCode; });
    if (entry == std::end(kAndroidKeys)) return;
    switch (entry->action) {
    case KeyAction::Press: pressKey(entry->key); break;
    case KeyAction::PageBack:
    case KeyAction::PageForward:
        pageRoute(entry->action == KeyAction::PageForward);
        pressKey(entry->key);
        break;
    case KeyAction::CtrlCombo: pressKeyCombo(entry->key, vk::CONTROL); break;
    case KeyAction::Close: closeRoute(); break;
    case KeyAction::ZoomIn: zoomRoute(true); break;
    case KeyAction::ZoomOut: zoomRoute(false); break;
    }
}

void InputActions::keyEventEx(int keyCode, bool shift, bool ctrl, bool alt) {
    const auto key = static_cast<std::uint16_t>(keyCode & 0xFFFF);
    if (!shift && !ctrl && !alt) return pressKey(key);
    if (alt && !shift && !ctrl && key == vk::F4) return closeRoute();
    // Each modifier the phone sets is held: OR-ing the three codes into one
    // would turn shift+ctrl into ctrl and ctrl+alt into VK_PAUSE.
    std::vector<std::uint16_t> mods;
    if (shift) mods.push_back(vk::SHIFT);
    if (ctrl) mods.push_back(vk::CONTROL);
    if (alt) mods.push_back(vk::MENU);
    pressChord(key, mods);
}

void InputActions::pageRoute(bool forward) {
    if (windows_.isPainterOpened()) windows_.nextPage(forward);
    else if (dialog_.uiFlags().photoWallMode) windows_.photoWallStep(forward);
}

void InputActions::closeRoute() {
    if (windows_.isPainterOpened()) dialog_.post(WM_SHOW_PHOTO, 0, 0);
    else if (dialog_.uiFlags().photoWallMode) windows_.photoWallShow(false);
    else pressKeyCombo(vk::F4, vk::MENU);
}

void InputActions::zoomRoute(bool zoomIn) {
    const UiFlags ui = dialog_.uiFlags();
    if (ui.spotMode) dialog_.post(WM_SPOT_COMMAND, 4, zoomIn ? 1 : 0);
    else if (ui.glassMode) windows_.zoomGlass(zoomIn ? 0.1 : -0.1);
    else if (windows_.isPainterOpened()) windows_.imageZoom(zoomIn);
    else if (ui.simplePhoto && windows_.isSimplePhotoShown()) windows_.simplePhotoZoomStep(zoomIn);
    else pressKeyCombo(zoomIn ? vk::ADD : vk::SUBTRACT, vk::CONTROL);
}

void InputActions::releaseHeldButton() {
    if (!leftHeld_.exchange(false)) return;
    // Where the pointer stands now: the phone's last point may be long past.
    injector_.sendMouse({plat::kMouseLeftUp, 0, 0, 0});
    dialog_.setPenDown(false);
}

void InputActions::pressKey(std::uint16_t key) {
    injector_.sendKeys({{key, false}});
    injector_.sendKeys({{key, true}});
}

void InputActions::pressKeyCombo(std::uint16_t key, std::uint16_t modifier) {
    pressChord(key, {modifier});
}

void InputActions::pressChord(std::uint16_t key, const std::vector<std::uint16_t>& modifiers) {
    std::vector<KeyInput> events;
    for (auto m : modifiers) events.push_back({m, false});
    events.push_back({key, false});
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) events.push_back({*m, true});
    events.push_back({key, true});
    injector_.sendKeys(events);
}

void InputActions::pasteKeys() {
    injector_.sendKeys({{vk::LCONTROL, false}});
    injector_.sendKeys({{vk::KEY_V, false}});
    injector_.sendKeys({{vk::KEY_V, true}});
    injector_.sendKeys({{vk::LCONTROL, true}});
}

}  // namespace castora3
