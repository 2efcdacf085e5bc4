// One running program per user: a lock held for the life of the process, and
// a way for a second start to signal the first one's main window by the
// number the first one stored in its profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace plat {

// A lock file named `name` in the user's runtime folder, held while this
// object lives (flock: the system drops it when the process ends, however).
class SingleInstance {
public:
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock. When the lock file cannot be
    // made at all the program runs unchecked (logged) rather than not at all.
    bool isFirst() const { return first_; }
    std::string lockPath() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool first_ = true;
};

// Makes a window reachable from other processes of this user. Returns the
// handle to publish (positive, fits a 32-bit profile integer), 0 on failure.
// Only the listed messages are delivered, always with the parameters as
// received: a message whose parameters carry a heap block must never be listed.
std::uint64_t publishWindow(WindowId window, const std::vector<unsigned>& acceptedMessages);
void unpublishWindow(std::uint64_t handle);

// Posts to a window that another process published; false when nobody
// listens under that handle or the message was refused.
bool postMessageToOtherProcess(std::uint64_t handle, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace plat
