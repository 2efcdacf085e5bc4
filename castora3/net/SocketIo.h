// Whole-buffer socket transfers for the peer protocol's non-blocking sockets.
// Every wait is a poll without a time limit: a thread blocked here is woken by
// shutting the socket down, which is how sessions and streams are ended.
#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr_in;

// Receives exactly count bytes; returns count, or 0 or less when the
// connection closed or failed (errno tells which).
int recvAll(std::size_t count, int fd, void* buffer);

// Sends all count bytes (MSG_NOSIGNAL); returns count, or -1 when a wait or a
// send fails.
int sendAll(std::size_t count, int fd, const void* data);

// Sends one datagram to address, waiting for the socket to be writable and
// retrying while the send would block. With a source other than INADDR_ANY the
// datagram leaves from that local address (the socket may be bound to
// 0.0.0.0). Returns the send result, or -1 for an invalid descriptor or a
// failed wait.
int udpSendTo(const void* data, int fd, std::size_t length, const sockaddr_in& address,
              std::uint32_t sourceNetworkOrder = 0);

// The pending error of a socket (SO_ERROR), or errno when there is none.
int socketError(int fd);
