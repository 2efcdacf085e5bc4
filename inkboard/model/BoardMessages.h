// Window messages of the whiteboard: those it posts to its owner and those
// between its own windows. Constants only, so every layer may include it.
#pragma once

namespace inkboard {

constexpr unsigned kWmUser = 0x0400;

// To the owner window (the main program's dialog).
constexpr unsigned WM_BOARD_TEXT_REQUEST = kWmUser + 333;  // (0, 0): a text box waits for text
constexpr unsigned WM_DRAWING_BOARD = kWmUser + 340;       // (0, 1) shown, (0, 0) hidden

// From the canvas and panes to the main window.
constexpr unsigned WM_PAGE_SELECT = kWmUser + 204;     // wParam page index
constexpr unsigned WM_BOARD_CHANGED = kWmUser + 205;
constexpr unsigned WM_TOOL_CHANGED = kWmUser + 206;
constexpr unsigned WM_CAPTURE_REGION = kWmUser + 207;

// From the exports to the main window.
constexpr unsigned WM_INPUT_TEXT = kWmUser + 334;    // wParam: heap std::wstring, freed by the handler
constexpr unsigned WM_BOARD_HIDE = kWmUser + 400;
constexpr unsigned WM_INSERT_IMAGE = kWmUser + 401;  // wParam: heap std::wstring, freed by the handler
constexpr unsigned WM_BOARD_CLEAR = kWmUser + 402;
constexpr unsigned WM_IMAGE_ZOOM = kWmUser + 403;    // wParam non-zero in, 0 out
constexpr unsigned WM_PAGE_TURN = kWmUser + 404;     // wParam non-zero next, 0 previous
constexpr unsigned WM_ITEM_ROTATE = kWmUser + 405;   // wParam signed whole degrees

// The canvas's fade timer.
constexpr unsigned kFadeTimerId = 100;
constexpr int kFadeTimerMs = 20;

// Key flag of a mouse move with the left button held.
constexpr unsigned MK_LBUTTON = 0x0001;

}  // namespace inkboard
