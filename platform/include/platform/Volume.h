// The master volume of the default sound output.
#pragma once

#include <memory>

namespace plat {

class MasterVolume {
public:
    virtual ~MasterVolume() = default;
    // Sets the level in percent (0..100). A muted output is unmuted first,
    // unless the level is 0. A level outside 0..100 is refused and nothing
    // changes. False when the level was not set.
    virtual bool setLevel(int percent) = 0;
};

// The default sink of the PulseAudio server; each call connects, does its
// work and disconnects, so it can be called from any thread.
std::shared_ptr<MasterVolume> systemMasterVolume();

}  // namespace plat
