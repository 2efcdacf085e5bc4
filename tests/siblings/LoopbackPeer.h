// A UDP endpoint on 127.0.0.1 for the tests: stands in for the companion (to
// test the bridge) or for the bridge (to test the companion).
#pragma once

#include <json/json.h>

#include <arpa/inet.h>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Owns one UDP socket bound to 127.0.0.1. When port 0 is asked for, getsockname reads back the
// port the system chose, which port() returns. Copying is deleted because the destructor closes
// the descriptor.
class LoopbackPeer {
public:
    // port 0: any free port.
    explicit LoopbackPeer(std::uint16_t port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = to(port);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPeer() { ::close(fd_); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }

    void send(std::uint16_t port, const std::string& text) const
    {
        const sockaddr_in address = to(port);
        ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }

    // The next datagram's text, or "" when none came within waitMs.
    std::string receive(int waitMs = 5000) const
    {
        pollfd entry{fd_, POLLIN, 0};
        // poll limits the wait; recv then takes one datagram of at most 4096 bytes, and any longer
        // datagram is cut to that size.
        if (::poll(&entry, 1, waitMs) <= 0) {
            return {};
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    Json::Value receiveJson(int waitMs = 5000) const
    {
        const std::string text = receive(waitMs);
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // A timeout gives empty text, which leaves value as a null Json::Value.
        reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
        return value;
    }

private:
    // Loopback address and port in network byte order, for both bind and sendto.
    static sockaddr_in to(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
};
