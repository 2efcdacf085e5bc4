// Per-subsystem starts of SDL; see SdlRuntime.h.
#include "platform/SdlRuntime.h"

#include <SDL.h>

#include "x11/X11Display.h"

namespace plat {

std::mutex& sdlLock() {
    static std::mutex lock;
    return lock;
}

SdlSubsystem::SdlSubsystem(std::uint32_t flags) : flags_(flags) {
    std::lock_guard<std::mutex> guard(sdlLock());
    // SDL would otherwise take SIGINT and SIGTERM, which the program's own
    // shutdown path handles.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL's video keeps the X error handler it finds and calls it after its
    // own: that must be one that does not end the program.
    if (flags_ & SDL_INIT_VIDEO) x11::keepGoingOnErrors();
    // SDL's video would otherwise keep the screen saver off for as long as
    // the program runs, not only while a picture plays.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    started_ = SDL_InitSubSystem(flags_) == 0;
    if (!started_) error_ = SDL_GetError();
}

SdlSubsystem::~SdlSubsystem() {
    if (!started_) return;
    std::lock_guard<std::mutex> guard(sdlLock());
    SDL_QuitSubSystem(flags_);
}

}  // namespace plat
