// The single-instance lock file; see SingleInstance.h.
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"
#include "platform/System.h"

namespace plat {

SingleInstance::SingleInstance(const std::string& name) {
    std::string dir = runtimeDir();
    // runtimeDir is empty when no private folder could be made. A name with a slash is refused so
    // the lock file stays inside that folder.
    if (dir.empty() || name.empty() || name.find('/') != std::string::npos) {
        logLine("single instance: no private runtime folder for the lock %s", name.c_str());
        return;
    }
    path_ = dir + "/" + name;
    // O_NOFOLLOW refuses a symlink planted at the path, and 0600 keeps the file to its owner.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        logLine("single instance: cannot open %s (%s)", path_.c_str(), std::strerror(errno));
        return;
    }
    // The lock lasts as long as fd_ stays open, so the destructor's close, or process exit,
    // releases it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open file holds the lock and gives false; any other flock
        // error gives true.
        first_ = errno != EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
    }
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace plat
