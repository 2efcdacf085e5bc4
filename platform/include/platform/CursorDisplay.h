// The display counter of the mouse cursor: windows that cover the screen
// (the media player, spotlight, magnifier) take one step down when shown and
// one step up when hidden; the cursor is hidden while the count is below 0.
// One count for the whole process, so windows that overlap keep it balanced.
#pragma once

#include <memory>

namespace plat {

class CursorDisplay {
public:
    virtual ~CursorDisplay() = default;
    // One step up (show) or down (hide); returns the new count.
    virtual int showCursor(bool show) = 0;
    virtual int count() const = 0;
};

// The process-wide counter: over the X display (XFixes hides the cursor on the
// whole screen), counting without effect when there is no display.
CursorDisplay& cursorDisplay();

// Tests put a recording counter in place of the real one; null puts the real
// one back.
void installCursorDisplay(std::shared_ptr<CursorDisplay> replacement);

}  // namespace plat
