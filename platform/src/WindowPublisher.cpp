// Windows reachable from other processes: one unix socket per published
// window in the user's private runtime folder; a peer of another user is
// refused, and only the messages the window accepted are posted to it.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "platform/Log.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"
#include "platform/CrashHandler.h"

namespace plat {

namespace {

constexpr std::uint32_t recordMagic = 0x4D573343;  // "C3WM"
// Both ends set this as the socket send and receive timeout, so a silent peer holds the single
// serving thread for about two seconds per operation at most.
constexpr int ioTimeoutMs = 2000;

// Sent raw as 24 bytes with no padding, so both ends must share this layout.
struct Record {
    std::uint32_t magic;
    std::uint32_t msg;
    std::uint64_t wParam;
    std::int64_t lParam;
};

std::string socketPath(std::uint64_t handle) {
    std::string dir = runtimeDir();
    // No runtime folder gives an empty path, which makes fillAddress fail.
    return dir.empty() ? std::string() : dir + "/castora3-" + std::to_string(handle) + ".sock";
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    // sun_path must hold the path plus its terminator. A longer path is refused rather than cut
    // short.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void setTimeouts(int fd) {
    // 2000 ms becomes {2 s, 0 µs}.
    timeval tv{ioTimeoutMs / 1000, (ioTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peerIsUs(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the uid of the process at the other end, as recorded by the kernel. Both
    // the listener and the sender check it.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool readAll(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        // A recv of 0 (peer closed) or any error, including the timeout, fails the whole read.
        // Only EINTR is retried.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Each published window has one listening socket and one thread, which serves connections one at a
// time. The destructor stops the thread through an eventfd.
class Publisher {
public:
    Publisher(WindowId window, std::vector<unsigned> accepted, int listenFd, std::string path)
        : window_(window), accepted_(std::move(accepted)), listenFd_(listenFd), path_(std::move(path)),
          stopFd_(eventfd(0, EFD_CLOEXEC)) {
        // The thread starts in the body, after every member, including stopFd_, is set, so run
        // never sees an unset descriptor.
        thread_ = std::thread([this] { run(); });
    }
    ~Publisher() {
        // Adding to the eventfd counter makes it readable, which ends the poll in run.
        std::uint64_t one = 1;
        if (::write(stopFd_, &one, sizeof one) < 0) logLine("publish: cannot stop the listener");
        // The thread is joined before the descriptors are closed, so it never polls a closed one.
        // unlink removes the socket file, so later connects fail.
        thread_.join();
        ::close(listenFd_);
        ::close(stopFd_);
        ::unlink(path_.c_str());
    }

private:
    void run() {
        CrashStack crashStack;
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            // EINTR loops again. Any other poll error ends the thread.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            // Stop is checked before accept, so connections still waiting are dropped.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    void serve(int fd) {
        setTimeouts(fd);
        // A refused connection gets no reply byte, so the sender's readAll fails.
        if (!peerIsUs(fd)) {
            logLine("publish: refused a peer of another user");
            return;
        }
        Record r{};
        if (!readAll(fd, &r, sizeof r) || r.magic != recordMagic) {
            logLine("publish: dropped a malformed request");
            return;
        }
        bool accepted = std::find(accepted_.begin(), accepted_.end(), r.msg) != accepted_.end();
        if (!accepted) logLine("publish: refused message 0x%x from another process", r.msg);
        // ok is 1 only when the message is accepted and postMessage succeeds. For an unlisted
        // message postMessage is not called and 0 is sent back.
        char ok = accepted && postMessage(window_, r.msg, static_cast<std::uintptr_t>(r.wParam),
                                          static_cast<std::intptr_t>(r.lParam));
        if (::send(fd, &ok, 1, MSG_NOSIGNAL) != 1) logLine("publish: the sender left before the reply");
    }

    WindowId window_;
    std::vector<unsigned> accepted_;
    int listenFd_;
    std::string path_;
    int stopFd_;
    std::thread thread_;
};

// The registry maps handle to publisher and lives in a function-local static.
struct Publishers {
    std::mutex lock;  // guards byHandle
    std::map<std::uint64_t, std::unique_ptr<Publisher>> byHandle;
};

Publishers& publishers() {
    static Publishers p;
    return p;
}

int listenOn(const std::string& path) {
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // bind fails when a socket file already exists at the path, so a handle in use makes listenOn
    // fail and publishWindow draws another.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::uint64_t publishWindow(WindowId window, const std::vector<unsigned>& acceptedMessages) {
    // Random handles: a number left in a profile by an earlier run leads
    // nowhere instead of to whichever window took the same number now.
    std::random_device rd;
    // Zero is excluded because publishWindow returns 0 for failure.
    std::uniform_int_distribution<std::uint32_t> pick(1, 0x7FFFFFFF);
    // Each failed attempt means the path was taken or there is no runtime folder. After eight
    // tries it gives up.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint64_t handle = pick(rd);
        std::string path = socketPath(handle);
        int fd = listenOn(path);
        if (fd < 0) continue;
        auto& p = publishers();
        std::lock_guard<std::mutex> g(p.lock);
        p.byHandle[handle] = std::make_unique<Publisher>(window, acceptedMessages, fd, path);
        return handle;
    }
    logLine("publish: cannot listen in the runtime folder %s", runtimeDir().c_str());
    return 0;
}

void unpublishWindow(std::uint64_t handle) {
    // gone is destroyed when the function returns, after the lock is released. Its destructor
    // joins the thread, which may be inside a request that takes up to the socket timeouts, and
    // holding the lock through that would stall publish and unpublish.
    std::unique_ptr<Publisher> gone;  // joined outside the lock
    auto& p = publishers();
    {
        std::lock_guard<std::mutex> g(p.lock);
        auto it = p.byHandle.find(handle);
        // An unknown handle is ignored.
        if (it == p.byHandle.end()) return;
        gone = std::move(it->second);
        p.byHandle.erase(it);
    }
}

bool postMessageToOtherProcess(std::uint64_t handle, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    sockaddr_un addr{};
    // Handle 0 is publishWindow's failure value.
    if (handle == 0 || !fillAddress(socketPath(handle), addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    setTimeouts(fd);
    Record r{recordMagic, msg, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
    char ok = 0;
    // The sender also checks the peer's uid, so a record is never sent to a socket served by
    // another user's process. Success needs a one-byte reply equal to 1.
    bool done = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && peerIsUs(fd) &&
                ::send(fd, &r, sizeof r, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof r) && readAll(fd, &ok, 1);
    ::close(fd);
    return done && ok == 1;
}

}  // namespace plat
