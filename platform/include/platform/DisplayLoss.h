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
    // quick and safe from any thread. toolkitEnds runs on the user-interface
    // thread when the toolkit has found its own connection broken and is
    // about to call exit() itself, before any exit handler has run: it may
    // end the process there. Made on the user-interface thread, once the GUI
    // application exists.
    explicit DisplayLossWatch(std::function<void()> lost, std::function<void()> toolkitEnds = {});
    ~DisplayLossWatch();  // stops watching; the library's exits stay disarmed
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

// The connection to the display has broken (since the watch was set up).
bool displayLost();

}  // namespace plat
