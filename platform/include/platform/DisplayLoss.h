// Losing the X display. The X library's own answer to a broken connection is
// to end the process from inside its callback, on whichever thread noticed,
// while every other thread goes on: nothing is shut down in order. With the
// watch in place the loss is reported instead; the caller ends the program.
#pragma once

#include <functional>

namespace plat {

class DisplayLossWatch {
public:
    // lost runs once, on whichever thread first notices the loss; it must be
    // quick and safe from any thread. Needs the GUI application to exist.
    explicit DisplayLossWatch(std::function<void()> lost);
    ~DisplayLossWatch();  // stops watching; the library's exits stay disarmed
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

// The connection to the display has broken (since the watch was set up).
bool displayLost();

}  // namespace plat
