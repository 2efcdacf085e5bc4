// The numbered window messages of Castora3: what other threads, the second
// instance and the whiteboard post to the main dialog, and the few that windows
// post to themselves. Constants only, so core code may include it.
#pragma once

namespace castora3 {

constexpr unsigned WM_USER = 0x0400;

// Main dialog (the message hub).
constexpr unsigned WM_QUIT_APP = WM_USER + 121;
constexpr unsigned WM_TRAY_NOTIFY = WM_USER + 122;
constexpr unsigned WM_MEDIA_OPEN = WM_USER + 124;        // lParam: heap wide path or URL
constexpr unsigned WM_MEDIA_STOP = WM_USER + 125;
constexpr unsigned WM_MEDIA_SEEK = WM_USER + 126;        // wParam: heap int64 microseconds
constexpr unsigned WM_MEDIA_PAUSE = WM_USER + 127;
constexpr unsigned WM_SHOW_PHOTO = WM_USER + 128;        // wParam: heap wide path, or 0
constexpr unsigned WM_LIVE_VIEW_OPEN = WM_USER + 129;
constexpr unsigned WM_BRUSH_COMMAND = WM_USER + 130;     // command 4 is sent, never posted
constexpr unsigned WM_SPOT_COMMAND = WM_USER + 131;
constexpr unsigned WM_MEDIA_OPEN_STREAM = WM_USER + 132; // lParam: heap StreamFileInfo
constexpr unsigned WM_SHOW_SETTINGS = WM_USER + 133;     // from a second start of the program
constexpr unsigned WM_PEER_CONNECTION = WM_USER + 135;
constexpr unsigned WM_PC_CAMERA = WM_USER + 136;
constexpr unsigned WM_GLASS_COMMAND = WM_USER + 137;

// From the whiteboard library to its owner (the main dialog).
constexpr unsigned WM_BOARD_TEXT_REQUEST = WM_USER + 333;
constexpr unsigned WM_DRAWING_BOARD = WM_USER + 340;

// Posted by a window to itself: the photo wall and the player's video control
// when a new frame is ready to paint, the magnifier when a phone changed its
// zoom from a receiving thread.
constexpr unsigned WM_FRAME_READY = WM_USER + 123;
// Posted by a window to itself when another thread showed or hid it: the
// window takes the state last asked for on its own thread.
constexpr unsigned WM_APPLY_SHOWN = WM_USER + 141;
// The media player's end-of-stream thread posts WM_MEDIA_STOP to the player itself.
// Standard numbers (WM_CLOSE, WM_TIMER, WM_DISPLAYCHANGE) come from the platform layer.

}  // namespace castora3
