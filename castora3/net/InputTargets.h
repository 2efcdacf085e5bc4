// What phone input reaches besides the injected events: the main dialog (its
// queue, the overlay modes and the pen pointer) and the windows that take over
// keys while they are shown. Windows that do not exist yet answer with the
// defaults: nothing open, nothing done.
#pragma once

#include <cstdint>

namespace castora3 {

// The overlay modes as read at the moment a message is handled.
struct UiFlags {
    bool spotMode = false;
    bool brushMode = false;
    bool glassMode = false;
    bool photoWallMode = false;
    bool simplePhoto = false;
};

class DialogLink {
public:
    virtual ~DialogLink() = default;
    virtual UiFlags uiFlags() = 0;
    virtual void setPenDown(bool down) = 0;
    // Stores the pen pointer and SENDS WM_BRUSH_COMMAND (4, 0) to the main
    // dialog, returning once the pen overlay has taken it.
    virtual void sendRemotePointer(int x, int y, bool up, bool down) = 0;
    // Posts to the main dialog; false when there is none.
    virtual bool post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// Window operations called directly from a receiving thread; each window
// makes its own operation safe for that.
class InputWindows {
public:
    virtual ~InputWindows() = default;
    virtual bool isPainterOpened() { return false; }
    virtual void nextPage(bool forward) {}
    virtual void imageZoom(bool zoomIn) {}
    virtual void photoWallStep(bool forward) {}
    virtual void photoWallShow(bool show) {}
    virtual void zoomGlass(double step) {}
    virtual bool isSimplePhotoShown() { return false; }
    virtual void simplePhotoZoomStep(bool zoomIn) {}
};

}  // namespace castora3
