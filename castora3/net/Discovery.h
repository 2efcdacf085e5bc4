// Discovery on UDP 37372: phones broadcast "hello" and the PC answers with its
// MsgServerInfo. The socket listens on 0.0.0.0 because Linux delivers no
// broadcast to a socket bound to a unicast address; each datagram's
// destination decides whether the bound address was asked.
#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr_in;

// Opens the non-blocking discovery socket on 0.0.0.0:port with destination
// reporting on, and finds the broadcast address of the interface that holds
// bindAddress (0 when it has none). False when the socket cannot be bound.
bool openDiscoverySocket(int& fd, std::uint32_t bindAddress, std::uint16_t port,
                         std::uint32_t& broadcast);

// The datagram's text, up to its first zero byte, is exactly "hello".
bool isHelloDatagram(const char* data, std::size_t length);

// Whether a datagram sent to destination was meant for the server bound to
// bindAddress: sent to that address, to the interface's broadcast address or
// to the limited broadcast 255.255.255.255. All in network order.
bool isAddressedTo(std::uint32_t destination, std::uint32_t bindAddress, std::uint32_t broadcast);

// Receives one datagram of at most capacity bytes; the destination address
// comes from the packet information. Returns the length, or <= 0.
long receiveDatagram(int fd, char* buffer, std::size_t capacity, sockaddr_in& from,
                     std::uint32_t& destination);
