// Whole-buffer socket transfers: poll for readiness, then move as much as the
// socket takes, until the count is done or the connection fails.
#include "SocketIo.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

namespace {

// Waits without a time limit; false when the wait fails. A hang-up or error
// counts as ready: the following call reports it.
bool waitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, -1);
        if (r > 0) return (p.revents & POLLNVAL) == 0;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

int recvAll(std::size_t count, int fd, void* buffer)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // Tries first and waits only when the socket has nothing: a busy stream
    // then costs one call per piece instead of two.
    while (done < count) {
        ssize_t r = ::recv(fd, bytes + done, count - done, 0);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        if (!wouldBlock(errno)) return -1;
        if (!waitFor(fd, POLLIN)) return -1;
    }
    return static_cast<int>(count);
}

int sendAll(std::size_t count, int fd, const void* data)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    bool waited = false;
    while (done < count) {
        ssize_t r = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL);
        if (r >= 0) {
            done += static_cast<std::size_t>(r);
            waited = false;
            continue;
        }
        if (errno == EINTR) continue;
        if (!wouldBlock(errno)) return -1;
        // Writable by poll and still refusing: give the receiver a turn.
        if (waited) sched_yield();
        if (!waitFor(fd, POLLOUT)) return -1;
        waited = true;
    }
    return static_cast<int>(count);
}

int udpSendTo(const void* data, int fd, std::size_t length, const sockaddr_in& address,
              std::uint32_t sourceNetworkOrder)
{
    if (fd < 0) return -1;
    iovec iov{const_cast<void*>(data), length};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&address);
    msg.msg_namelen = sizeof address;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (sourceNetworkOrder != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = sourceNetworkOrder;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    for (;;) {
        if (!waitFor(fd, POLLOUT)) return -1;
        ssize_t r = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (r >= 0) return static_cast<int>(r);
        if (errno == EINTR || wouldBlock(errno)) continue;
        return static_cast<int>(r);
    }
}

int socketError(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) return err;
    return errno;
}
