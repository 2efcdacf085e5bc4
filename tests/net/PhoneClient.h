// Test helper: a phone on loopback that connects to the peer server, sends
// frames and reads them back with a time limit.
#pragma once

#include "net/PeerFrame.h"
#include "net/SocketIo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

class PhoneClient {
public:
    PhoneClient(std::uint32_t address, std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        // From the server's own address, like a phone on its network (not 127.0.0.1).
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        reader_.emplace(fd_, "phone");
    }
    ~PhoneClient() { close(); }

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void send(const std::string& className, const Json::Value& inner)
    {
        auto f = buildFrame(className, inner, nullptr, 0);
        sendAll(f->getLen(), fd_, f->getBuffer());
    }
    void sendRaw(const std::string& bytes) { sendAll(bytes.size(), fd_, bytes.data()); }

    // The next frame (heartbeats included) within ms; nullopt on time-out;
    // result Closed when the server closed the connection.
    std::optional<FrameReader::Result> next(PeerMessage& m, int ms = 5000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return std::nullopt;
        return reader_->readFrame(m);
    }

    // The next message that is not a heartbeat within ms in all; empty class
    // name on time-out or close.
    PeerMessage nextMessage(int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        PeerMessage m;
        for (;;) {
            auto r = next(m, remaining(deadline));
            if (!r || *r == FrameReader::Result::Closed) return PeerMessage{};
            if (*r == FrameReader::Result::Message) return m;
        }
    }

    // Reads until the server closes the connection; the class names seen, or
    // nullopt when the connection is still open after ms.
    std::optional<std::vector<std::string>> drainUntilClosed(int ms = 8000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::vector<std::string> seen;
        PeerMessage m;
        for (;;) {
            auto r = next(m, remaining(deadline));
            if (!r) return std::nullopt;
            if (*r == FrameReader::Result::Closed) return seen;
            if (*r == FrameReader::Result::Message) seen.push_back(m.className);
        }
    }

private:
    static int remaining(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::optional<FrameReader> reader_;
};
