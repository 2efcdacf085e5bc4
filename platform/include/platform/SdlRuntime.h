// SDL's subsystems for the sound output, the video windows and the camera,
// started and ended one by one: each user holds an SdlSubsystem for as long as
// it needs audio or video. SDL counts starts per subsystem, so ending one user's
// video never ends another's sound; nothing here ever shuts all of SDL down.
// SDL's starts, quits and its device opens and closes are not safe from
// several threads at once: they all take the one lock sdlLock() gives.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace plat {

std::mutex& sdlLock();

class SdlSubsystem {
public:
    // flags: SDL_INIT_AUDIO or SDL_INIT_VIDEO (SDL's values).
    explicit SdlSubsystem(std::uint32_t flags);
    ~SdlSubsystem();
    SdlSubsystem(const SdlSubsystem&) = delete;
    SdlSubsystem& operator=(const SdlSubsystem&) = delete;

    // False when SDL could not start it; error() says why.
    bool ok() const { return started_; }
    const std::string& error() const { return error_; }

private:
    std::uint32_t flags_;
    bool started_ = false;
    std::string error_;
};

}  // namespace plat
