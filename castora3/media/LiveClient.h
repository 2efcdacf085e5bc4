// LiveClient: one viewer connected to the live-stream port. Viewers only
// listen; what they send is checked for framing and thrown away. Every
// handler runs on the service's network thread; the viewer lives as long as
// the service's list or a pending operation holds it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <utility>  // Boost 1.74 Asio uses std::exchange without it under C++20

#include <boost/asio.hpp>
#include <json/value.h>

#include "LiveSendQueue.h"
#include "bedrock/Bedrock.h"

class LiveService;

class LiveClient : public std::enable_shared_from_this<LiveClient> {
public:
    static constexpr std::size_t kReadSize = 16384;

    LiveClient(boost::asio::io_context& io, LiveService& service, std::size_t queueCap);
    ~LiveClient();
    LiveClient(const LiveClient&) = delete;
    LiveClient& operator=(const LiveClient&) = delete;

    boost::asio::ip::tcp::socket& socket() { return socket_; }

    // From any thread: hands a framed message to the network thread, which
    // queues it (the frame is shared, never copied).
    void send(std::shared_ptr<const bedrock::MyBuffer> frame, LiveFrameKind kind);
    // Frames one message for this viewer alone.
    void sendMessage(const std::string& className, const Json::Value& inner, const void* payload,
                     std::size_t len);
    void startRead();
    void close();
    // Network thread: closes once what is queued has been written.
    void finish();

    // Takes complete frames off the front of received: the bytes consumed, 0
    // when more must arrive, -1 when the framing rules are broken.
    static int parseFrame(bedrock::MyBuffer& received);
    // Takes every complete frame off received: false when the framing rules
    // are broken. The room a large frame needed is handed back once nothing
    // is left over, so an idle viewer holds little.
    static bool takeFrames(bedrock::MyBuffer& received);

private:
    void doWrite(std::shared_ptr<const bedrock::MyBuffer> frame, LiveFrameKind kind);
    void writeFront();
    void handleWrite(const boost::system::error_code& error);
    void handleRead(const boost::system::error_code& error, std::size_t n);

    boost::asio::ip::tcp::socket socket_;
    LiveService& service_;
    LiveSendQueue sendQueue_;
    std::array<std::uint8_t, kReadSize> readBuffer_{};
    bedrock::MyBuffer received_;
    bool closed_ = false;
    bool finishing_ = false;
};
