// The system's arrow cursor: cursor pictures read from .cur and .ani files,
// and the one place that replaces the arrow for every window and restores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// One cursor picture: straight (not premultiplied) ARGB, top row first.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> argb;
};

// A cursor: one frame for a static cursor, the played steps for an animated
// one (a frame picture may appear in several steps).
struct CursorFrame {
    CursorImage image;
    int delayMs = 0;
};
struct CursorData {
    std::vector<CursorFrame> frames;
    bool animated() const { return frames.size() > 1; }
};

// Reads a static cursor (.cur, or an .ico picture) or an animated cursor
// (.ani) from its bytes, recognised by content. Every length and offset is
// checked: a damaged or hostile file gives nothing, never a partial cursor.
std::optional<CursorData> parseCursor(const std::uint8_t* data, std::size_t size);
std::optional<CursorData> loadCursorFile(const std::string& path);

class SystemCursor {
public:
    virtual ~SystemCursor() = default;
    // Makes cursor the arrow of every window (animated cursors play).
    virtual bool setArrow(const CursorData& cursor) = 0;
    // Back to the user's own cursors.
    virtual void restore() = 0;
};

// The X display's cursors (XFixes); null without a display.
std::shared_ptr<SystemCursor> systemCursor();

}  // namespace plat
