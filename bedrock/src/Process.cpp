// Child processes: the sibling programs are started with an argument list
// (never through a shell, so no argument can change what runs) and waited for
// with a time limit. A handle let go while its child runs hands the child to a
// reaper so that no zombie stays behind.
#include "bedrock/Bedrock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace bedrock {

namespace {

// Waits for the child on a thread of its own; the thread ends with the child.
void reapLater(int pid)
{
    if (waitpid(pid, nullptr, WNOHANG) != 0) {
        return;  // already reaped, or not our child
    }
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool reapNow(int pid)
{
    int rc;
    do {
        rc = waitpid(pid, nullptr, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    return rc != 0;  // ended (reaped) or not a child of ours any more
}

// True when the child ended within ms; ms < 0 waits without limit.
bool waitForExit(int pid, int ms)
{
    if (ms < 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return true;
    }
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return reapNow(pid);
    }
    const std::int64_t deadline = gettime() + ms;
    bool ended = false;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int left = static_cast<int>(std::max<std::int64_t>(0, deadline - gettime()));
        const int rc = poll(&entry, 1, left);
        if (rc > 0) {
            ended = reapNow(pid);
            break;
        }
        if (rc == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return ended;
}

}  // namespace

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : pid_(other.release()) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept
{
    if (this != &other) {
        if (pid_ > 0) {
            reapLater(pid_);
        }
        pid_ = other.release();
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    if (pid_ > 0) {
        reapLater(pid_);
    }
}

int ProcessHandle::release()
{
    const int pid = pid_;
    pid_ = -1;
    return pid;
}

bool waitForEvent(ProcessHandle& handle, int ms)
{
    if (handle.empty()) {
        return true;
    }
    const int pid = handle.pid();
    if (waitForExit(pid, ms)) {
        handle.release();
        return true;
    }
    handle = ProcessHandle();  // the old child goes to the reaper
    return false;
}

ProcessHandle simpleShellExecute(const std::string& file, const std::string& folder,
                                 const std::vector<std::string>& parameters, bool /*show*/)
{
    if (file.empty()) {
        return {};
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& p : parameters) {
        argv.push_back(const_cast<char*>(p.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t pid = -1;
    const bool searchPath = file.find('/') == std::string::npos;
    const int rc = searchPath
                       ? posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        logout("cannot start %s: %s", file.c_str(), std::strerror(rc));
        return {};
    }
    return ProcessHandle(pid);
}

}  // namespace bedrock
