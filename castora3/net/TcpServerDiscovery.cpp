// The discovery side of TcpServer: the UDP socket, the "hello" test and the
// reply with MsgServerInfo from the bound address.
#include "Discovery.h"
#include "MessageCatalogue.h"
#include "SocketIo.h"
#include "TcpServer.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kDatagramMax = 2048;
constexpr int kLoopWaitMs = 500;

// Fills in the broadcast address and interface index of the interface that holds target.address,
// taking the first match only. Both keep their earlier values when getifaddrs fails or no
// interface has that address.
void findInterface(DiscoveryTarget& target)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr != target.address)
            continue;
        if ((a->ifa_flags & IFF_BROADCAST) && a->ifa_broadaddr)
            target.broadcast =
                reinterpret_cast<const sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr;
        target.ifIndex = static_cast<int>(::if_nametoindex(a->ifa_name));
        break;
    }
    ::freeifaddrs(list);
}

}  // namespace

bool openDiscoverySocket(int& fd, std::uint16_t port, DiscoveryTarget& target)
{
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    // On a failed bind, fd stays set to the open socket; openSockets closes it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    findInterface(target);
    return true;
}

// The text up to the first NUL must be exactly "hello". "hello\0xyz" passes; "hello!" and "hell"
// do not.
bool isHelloDatagram(const char* data, std::size_t length)
{
    const void* zero = std::memchr(data, 0, length);
    const std::size_t textLen = zero ? static_cast<const char*>(zero) - data : length;
    return textLen == 5 && std::memcmp(data, "hello", 5) == 0;
}

bool isAddressedTo(const DiscoveryTarget& target, std::uint32_t destination, int ifIndex)
{
    if (destination == target.address) return true;
    const bool broadcast = (target.broadcast != 0 && destination == target.broadcast) ||
                           destination == htonl(INADDR_BROADCAST);
    return broadcast && ifIndex == target.ifIndex;
}

long receiveDatagram(int fd, char* buffer, std::size_t capacity, sockaddr_in& from,
                     std::uint32_t& destination, int& ifIndex)
{
    iovec iov{buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    // Reset so that a failed receive, or a datagram without the control message, reports
    // destination 0 and interface 0.
    destination = 0;
    ifIndex = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n > 0 && c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        destination = info.ipi_addr.s_addr;
        ifIndex = info.ipi_ifindex;
    }
    return n;
}

void TcpServer::udpThread()
{
    while (!stopFlag_ && !listenStopFlag_) {
        pollfd p{udpFd_, POLLIN, 0};
        const int r = ::poll(&p, 1, kLoopWaitMs);
        // A time-out or interrupted poll loops back to check the flags. Any other poll failure
        // ends the thread.
        if (r == 0 || (r < 0 && errno == EINTR)) continue;
        if (r < 0) break;
        answerDiscovery();
    }
    // The thread closes the socket itself and leaves -1, so the destructor's closeFd does nothing
    // more.
    if (udpFd_ >= 0) ::close(udpFd_);
    udpFd_ = -1;
}

void TcpServer::answerDiscovery()
{
    char data[kDatagramMax];
    sockaddr_in from{};
    std::uint32_t destination = 0;
    int ifIndex = 0;
    const long n = receiveDatagram(udpFd_, data, sizeof data, from, destination, ifIndex);
    if (n <= 0) return;
    if (!isAddressedTo(discoveryTarget_, destination, ifIndex)) return;
    // Discovery stays silent while an identified phone holds control.
    if (!isHelloDatagram(data, static_cast<std::size_t>(n)) || hasAdmin()) return;
    Json::Value info;
    fillServerInfo(info);
    FramePtr frame = buildFrame(msg::MsgServerInfo, info, nullptr, 0);
    // Sent from the bound address: the phone connects to the address it heard from.
    udpSendTo(frame->getBuffer(), udpFd_, frame->getLen(), from, bindAddress_);
}
