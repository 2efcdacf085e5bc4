// PlayerInput: see PlayerInput.h.
#include "PlayerInput.h"

namespace {

// Mouse-input flags: absolute position with move, buttons or wheels.
constexpr int kAbsolute = 0x8000;

struct MouseRow {
    PlayerInputKind kind;
    int event;
};

// The table is searched in order and the first matching kind wins; LeftDown and LeftDoubleClick
// carry the same event value.
constexpr MouseRow kMouseEvents[] = {
    {PlayerInputKind::MouseMove, kAbsolute | 0x0001},
    {PlayerInputKind::LeftDown, kAbsolute | 0x0002},
    {PlayerInputKind::LeftDoubleClick, kAbsolute | 0x0002},
    {PlayerInputKind::LeftUp, kAbsolute | 0x0004},
    {PlayerInputKind::RightDown, kAbsolute | 0x0008},
    {PlayerInputKind::RightUp, kAbsolute | 0x0010},
    {PlayerInputKind::VerticalWheel, kAbsolute | 0x0800},
    {PlayerInputKind::HorizontalWheel, kAbsolute | 0x1000},
};

std::optional<Json::Value> keyEvent(const PlayerInput& input, int event)
{
    // A virtual key of 0 produces no event.
    if (input.virtualKey == 0)
        return std::nullopt;
    Json::Value inner(Json::objectValue);
    inner["type"] = 1;
    inner["event"] = event;
    inner["vk"] = Json::UInt(input.virtualKey);
    return inner;
}

bool isWheel(PlayerInputKind kind)
{
    return kind == PlayerInputKind::VerticalWheel || kind == PlayerInputKind::HorizontalWheel;
}

}  // namespace

std::optional<Json::Value> buildInputEvent(const PlayerInput& input, const ShownRect& shown)
{
    if (input.kind == PlayerInputKind::KeyDown)
        return keyEvent(input, 0);
    if (input.kind == PlayerInputKind::KeyUp)
        return keyEvent(input, 2);
    // Key events skip the rectangle check. Mouse events are dropped for an empty rectangle or a
    // point outside it.
    if (shown.width <= 0 || shown.height <= 0 || !shown.contains(input.x, input.y))
        return std::nullopt;
    for (const MouseRow& row : kMouseEvents) {
        if (row.kind != input.kind)
            continue;
        Json::Value inner(Json::objectValue);
        inner["type"] = 0;
        inner["event"] = row.event;
        // The position is relative to the shown rectangle: left 100, width 800 and x 500 give 0.5.
        inner["x"] = static_cast<double>(input.x - shown.left) / shown.width;
        inner["y"] = static_cast<double>(input.y - shown.top) / shown.height;
        // A wheel packs its signed delta in the high 16 bits and the key state
        // in the low 16 bits, as the wheel's window message does.
        const std::uint32_t packed =
            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(input.wheelDelta)) << 16) | input.keyState;
        // Example: a delta of -120 becomes 0xFF88 in the high 16 bits, with keyState below it;
        // other mouse kinds send 0.
        inner["mouseDelta"] = isWheel(input.kind) ? Json::Value(Json::UInt(packed)) : Json::Value(0);
        return inner;
    }
    // Kinds found neither among the keys nor in the table produce no event.
    return std::nullopt;
}
