// What the desktop session takes from the program. Under Wayland the program
// runs through XWayland: its screen grab sees only X11 windows (the live
// stream, the recorder, the spotlight and the magnifier show the rest black
// or stale) and the input it injects reaches only X11 windows. Nothing fails
// loudly there, so start-up says it once in the log.
#pragma once

namespace castora3 {

// XDG_SESSION_TYPE "wayland", or a Wayland display named in WAYLAND_DISPLAY.
bool isWaylandSession();

// One log line when the session is Wayland; nothing otherwise.
void logSessionLimits();

}  // namespace castora3
