// OverlayEnv: what the full-screen overlays (pen overlay, spotlight, magnifier)
// read from the rest of the program at the moment of use: the screen's size,
// the clock, the overlay modes the dispatcher reads, SET/BRUSH_SIZE, and the
// way their state reaches the phones. The program uses standard(); tests give
// their own screen, clock and flags.
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>

#include "platform/System.h"

namespace castora3 {

struct UiState;

struct OverlayEnv {
    // In the display's real pixels, the space of the phone's coordinates: the
    // overlays draw their pictures at this size and show them pixel for
    // pixel, mapping only the PC mouse's scaled positions into it.
    std::function<plat::ScreenSize()> screenSize;
    // className with {state} to every phone.
    std::function<void(const char* className, int state)> report;
    std::function<std::int64_t()> nowMs;  // monotonic
    std::function<int()> brushSize;       // SET/BRUSH_SIZE as stored
    // A still of the whole screen as it is without our overlays; null when
    // the screen cannot be read.
    std::function<QImage()> takeStill;
    UiState* ui = nullptr;

    // The primary screen, the peer server's send to all phones, the process's
    // overlay modes and settings; stills after the screen has settled.
    static OverlayEnv standard();
};

// A still of the whole screen taken now through plat::createScreenSource(); a
// null image (and a log line) when the screen cannot be read.
QImage grabScreenStill();

}  // namespace castora3
