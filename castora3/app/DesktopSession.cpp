// The desktop session's limits, told at start-up (see DesktopSession.h).
#include "app/DesktopSession.h"

#include "bedrock/Bedrock.h"

#include <cstdlib>
#include <cstring>

namespace castora3 {

bool isWaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    // Either test suffices: a non-empty WAYLAND_DISPLAY counts even when XDG_SESSION_TYPE is unset
    // or names another type, and an unset variable comes back from getenv as null and counts as
    // absent.
    return (type && std::strcmp(type, "wayland") == 0) || (display && *display);
}

void logSessionLimits()
{
    // This only writes to the log; start-up carries on the same way.
    if (isWaylandSession()) {
        bedrock::logout("Wayland session: the screen grab and the injected input reach only X11 windows "
                        "(through XWayland); choose an X11 session at login (\"GNOME on Xorg\", "
                        "\"Plasma (X11)\") for the live screen and the phone's control");
    }
}

}  // namespace castora3
