// PlayerInput: what key and mouse input on the full-screen player tells the
// phones ("mouse-event"): keys by their virtual-key code wherever the cursor
// is, mouse input as the mouse-input flags of the phone protocol with the
// position relative to the picture shown, and nothing for the black border.
#pragma once

#include <cstdint>
#include <optional>

#include <json/value.h>

#include "PlayerPacing.h"

enum class PlayerInputKind {
    KeyDown,
    KeyUp,
    MouseMove,
    LeftDown,
    LeftDoubleClick,
    LeftUp,
    RightDown,
    RightUp,
    VerticalWheel,
    HorizontalWheel,
};

// Key-state flags that travel in the low 16 bits of a wheel's "mouseDelta".
constexpr std::uint16_t kKeyStateLeftButton = 0x0001;
constexpr std::uint16_t kKeyStateRightButton = 0x0002;
constexpr std::uint16_t kKeyStateShift = 0x0004;
constexpr std::uint16_t kKeyStateControl = 0x0008;
constexpr std::uint16_t kKeyStateMiddleButton = 0x0010;

struct PlayerInput {
    PlayerInputKind kind = PlayerInputKind::MouseMove;
    std::uint32_t virtualKey = 0;  // keys: 0 when the key has no virtual-key code
    int x = 0;                     // mouse: window coordinates
    int y = 0;
    int wheelDelta = 0;            // wheels: 120 a notch; up, or right for the horizontal wheel
    std::uint16_t keyState = 0;    // wheels: kKeyState* flags
};

// The inner object of "mouse-event", or nothing to send. shown is where the
// picture is in the window (empty while no picture has a size).
std::optional<Json::Value> buildInputEvent(const PlayerInput& input, const ShownRect& shown);
