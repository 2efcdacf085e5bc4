// Discovery on UDP 37372: phones broadcast "hello" and the PC answers with its
// MsgServerInfo. The socket listens on 0.0.0.0 because Linux delivers no
// broadcast to a socket bound to a unicast address; each datagram's
// destination decides whether the bound address was asked.
#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr_in;

// The address the server answers for: the bound address, and broadcasts
// that arrive on the interface holding it.
struct DiscoveryTarget {
    std::uint32_t address = 0;    // network order
    std::uint32_t broadcast = 0;  // the interface's broadcast address; 0 none
    int ifIndex = 0;              // the interface's index; 0 unknown
};

// Opens the non-blocking discovery socket on 0.0.0.0:port with destination
// reporting on, and fills target.broadcast and target.ifIndex for
// target.address. False when the socket cannot be bound.
bool openDiscoverySocket(int& fd, std::uint16_t port, DiscoveryTarget& target);

// The datagram's text, up to its first zero byte, is exactly "hello".
bool isHelloDatagram(const char* data, std::size_t length);

// Whether a datagram sent to destination (network order) and received on
// interface ifIndex was meant for target: sent to its address, or to the
// interface's broadcast or the limited broadcast 255.255.255.255 on its
// interface.
bool isAddressedTo(const DiscoveryTarget& target, std::uint32_t destination, int ifIndex);

// Receives one datagram of at most capacity bytes; its destination address
// and receiving interface come from the packet information. Returns the
// length, or <= 0.
long receiveDatagram(int fd, char* buffer, std::size_t capacity, sockaddr_in& from,
                     std::uint32_t& destination, int& ifIndex);
