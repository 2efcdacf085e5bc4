// LiveClient: reading, framing checks and the write queue of one viewer of
// the live-stream port.
#include "LiveClient.h"

#include <cstring>

#include "LiveService.h"
#include "net/PeerFrame.h"

namespace {

std::int32_t readInt32(const std::uint8_t* p)
{
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

}  // namespace

LiveClient::LiveClient(boost::asio::io_context& io, LiveService& service, std::size_t queueCap)
    : socket_(io), service_(service), sendQueue_(queueCap)
{
}

LiveClient::~LiveClient()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void LiveClient::send(std::shared_ptr<const bedrock::MyBuffer> frame, LiveFrameKind kind)
{
    boost::asio::post(socket_.get_executor(), [self = shared_from_this(), frame = std::move(frame), kind] {
        self->doWrite(frame, kind);
    });
}

void LiveClient::sendMessage(const std::string& className, const Json::Value& inner, const void* payload,
                             std::size_t len)
{
    send(buildFrame(className, inner, payload, len), LiveFrameKind::Control);
}

void LiveClient::doWrite(std::shared_ptr<const bedrock::MyBuffer> frame, LiveFrameKind kind)
{
    if (closed_)
        return;
    const bool idle = sendQueue_.empty();
    if (sendQueue_.push(std::move(frame), kind) && idle)
        writeFront();
}

void LiveClient::writeFront()
{
    const auto& frame = sendQueue_.front();
    boost::asio::async_write(socket_, boost::asio::buffer(frame->getBuffer(), frame->getLen()),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 self->handleWrite(error);
                             });
}

void LiveClient::handleWrite(const boost::system::error_code& error)
{
    if (error) {
        close();
        return;
    }
    sendQueue_.pop();
    if (closed_)
        return;
    if (!sendQueue_.empty())
        writeFront();
    else if (finishing_)
        close();
}

void LiveClient::finish()
{
    finishing_ = true;
    if (sendQueue_.empty())
        close();
}

void LiveClient::startRead()
{
    socket_.async_read_some(boost::asio::buffer(readBuffer_),
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                                self->handleRead(error, n);
                            });
}

void LiveClient::handleRead(const boost::system::error_code& error, std::size_t n)
{
    if (error || closed_) {
        close();
        return;
    }
    received_.appendBuffer(readBuffer_.data(), n);
    if (!takeFrames(received_)) {
        close();
        return;
    }
    startRead();
}

bool LiveClient::takeFrames(bedrock::MyBuffer& received)
{
    int consumed;
    while ((consumed = parseFrame(received)) > 0) {
    }
    if (consumed < 0)
        return false;
    if (received.getLen() == 0 && received.capacity() > FrameReader::kKeptBuffer)
        received = bedrock::MyBuffer();
    return true;
}

int LiveClient::parseFrame(bedrock::MyBuffer& received)
{
    const std::size_t have = received.getLen();
    if (have < 4)
        return 0;
    const std::uint8_t* head = received.getBuffer();
    const std::int32_t totalLen = readInt32(head);
    if (totalLen == 0) {
        received.eraseData(4);
        return 4;
    }
    if (have < 8)
        return 0;
    const std::int32_t jsonLen = readInt32(head + 4);
    if (totalLen < 4 || totalLen > kMaxFrameTotalLen || jsonLen < 0 || jsonLen > totalLen - 4)
        return -1;
    const std::size_t frameLen = static_cast<std::size_t>(totalLen) + 4;
    if (have < frameLen)
        return 0;
    const char* text = reinterpret_cast<const char*>(head + 8);
    PeerMessage message;
    if (parseEnvelope(text, text + jsonLen, message) != EnvelopeResult::Ok)
        return -1;
    received.eraseData(frameLen);
    return static_cast<int>(frameLen);
}

void LiveClient::close()
{
    if (closed_)
        return;
    closed_ = true;
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    service_.removeClient(shared_from_this());
}
