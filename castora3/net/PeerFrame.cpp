// Building and reading peer frames (see PeerFrame.h for the layout).
#include "PeerFrame.h"

#include "CompactJson.h"
#include "SocketIo.h"

#include <json/reader.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <malloc.h>

namespace {

// Writes little-endian whatever the host order: 0x01020304 becomes 04 03 02 01.
void putLe32(std::uint8_t* at, std::uint32_t v)
{
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t getLe32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// Comments allowed, any top-level value, text after the first value ignored:
// the reader's defaults. Deep nesting makes jsoncpp throw; that is a parse
// failure like any other.
bool parseJson(const char* begin, const char* end, Json::Value& out)
{
    // One builder is shared by all calls, but each call makes its own reader.
    static const Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(begin, end, &out, nullptr);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::shared_ptr<const bedrock::MyBuffer> buildFrame(const std::string& className,
                                                    const Json::Value& inner,
                                                    const void* payload, std::size_t payloadLen)
{
    // The caller's value is copied; a non-object is replaced by an empty object so dataLength can
    // be added.
    Json::Value copy = inner.isObject() ? inner : Json::Value(Json::objectValue);
    // dataLength always reflects the real payload, overwriting any value in inner.
    copy["dataLength"] = Json::Value::UInt64(payloadLen);
    Json::Value envelope(Json::objectValue);
    envelope["className"] = className;
    // The inner object is nested as a string, not an object, so the inner JSON is encoded twice.
    envelope["msgJson"] = writeCompactJson(copy);
    const std::string text = writeCompactJson(envelope);

    // totalLen counts the JSON length word, the text and the payload, but not itself. For example,
    // 50 bytes of text and a 100-byte payload give 154, in a 158-byte frame.
    const std::size_t totalLen = 4 + text.size() + payloadLen;
    auto frame = std::make_shared<bedrock::MyBuffer>(totalLen + 4);
    std::uint8_t* at = frame->getBuffer(totalLen + 4);
    putLe32(at, static_cast<std::uint32_t>(totalLen));
    putLe32(at + 4, static_cast<std::uint32_t>(text.size()));
    std::memcpy(at + 8, text.data(), text.size());
    if (payloadLen) std::memcpy(at + 8 + text.size(), payload, payloadLen);
    frame->setLen(totalLen + 4);
    return frame;
}

std::shared_ptr<const bedrock::MyBuffer> heartbeatFrame()
{
    // Built once; every heartbeat shares the same four zero bytes, which read as a totalLen of 0.
    static const auto frame = [] {
        const std::uint8_t zero[4] = {0, 0, 0, 0};
        return std::make_shared<const bedrock::MyBuffer>(zero, sizeof zero);
    }();
    return frame;
}

EnvelopeResult parseEnvelope(const char* begin, const char* end, PeerMessage& out)
{
    Json::Value envelope;
    // readBody closes the connection on Unparsable but only drops the message on Unusable.
    if (!parseJson(begin, end, envelope)) return EnvelopeResult::Unparsable;
    if (!envelope.isObject()) return EnvelopeResult::Unusable;
    const Json::Value& className = envelope["className"];
    const Json::Value& msgJson = envelope["msgJson"];
    // msgJson must be a string that holds the inner object as text.
    if (!className.isString() || !msgJson.isString()) return EnvelopeResult::Unusable;
    const std::string innerText = msgJson.asString();
    Json::Value inner;
    if (!parseJson(innerText.data(), innerText.data() + innerText.size(), inner) ||
        !inner.isObject())
        return EnvelopeResult::Unusable;
    // out is written only when every check has passed.
    out.className = className.asString();
    out.inner = std::move(inner);
    return EnvelopeResult::Ok;
}

FrameReader::FrameReader(int fd, std::string peerText) : fd_(fd), peer_(std::move(peerText)) {}

void FrameReader::releaseLargeBuffer()
{
    // A buffer of up to kKeptBuffer is kept and reused for the next frames.
    if (buffer_.capacity() <= kKeptBuffer) return;
    buffer_ = bedrock::MyBuffer();
    // The allocator keeps freed memory of this size for itself otherwise; a
    // connection that sent one large frame must not cost it for its lifetime.
    ::malloc_trim(0);
}

FrameReader::Result FrameReader::readFrame(PeerMessage& out)
{
    // This runs at the start of the next read, because the previous message's payload points into
    // buffer_.
    releaseLargeBuffer();  // the message read before has been handled
    std::uint8_t head[4];
    int r = recvAll(sizeof head, fd_, head);
    if (r != static_cast<int>(sizeof head)) {
        // errno is read only when recvAll reports an error; a short non-negative count is logged
        // with err 0.
        const int err = r < 0 ? errno : 0;
        bedrock::logout("%s TcpRecv(totalLen 4): %d, err: %d", peer_.c_str(), r, err);
        return Result::Closed;
    }
    // The length is read as signed, so one with its top bit set is negative and fails the check
    // below.
    const auto totalLen = static_cast<std::int32_t>(getLe32(head));
    if (totalLen == 0) return Result::Heartbeat;
    // Anything non-zero must at least hold the four-byte JSON length.
    if (totalLen < 4 || totalLen > kMaxFrameTotalLen) {
        bedrock::logout("%s totalLen: %d is invalid", peer_.c_str(), totalLen);
        return Result::Closed;
    }
    return readBody(totalLen, out);
}

FrameReader::Result FrameReader::readBody(std::int32_t totalLen, PeerMessage& out)
{
    const auto total = static_cast<std::size_t>(totalLen);
    std::uint8_t* body = nullptr;
    std::size_t received = 0;
    while (received < total) {
        // A header alone costs nothing: the buffer grows with the bytes that
        // have come (doubling them, or filling what it already has), so a
        // peer that announces megabytes and stalls holds little.
        const std::size_t room = std::min(total, std::max({kFirstPiece, 2 * received, buffer_.capacity()}));
        body = buffer_.getBuffer(room);
        const int r = recvAll(room - received, fd_, body + received);
        if (r != static_cast<int>(room - received)) {
            const int err = r < 0 ? errno : 0;
            bedrock::logout("%s TcpRecv(json & data : %d): %d, err: %d", peer_.c_str(), totalLen, r,
                            err);
            return Result::Closed;
        }
        // Each round fills exactly up to room, so the loop ends when room reaches total.
        received = room;
    }
    const std::uint32_t jsonLen = getLe32(body);
    // Since totalLen is at least 4, the subtraction can't wrap; the JSON must fit in the bytes
    // that follow its own length word.
    if (jsonLen > static_cast<std::uint32_t>(totalLen) - 4) {
        bedrock::logout("%s totalLen: %d is invalid", peer_.c_str(), totalLen);
        return Result::Closed;
    }
    const char* text = reinterpret_cast<const char*>(body + 4);
    // The text is not zero-terminated; parsing is bounded by the end pointer.
    switch (parseEnvelope(text, text + jsonLen, out)) {
    case EnvelopeResult::Unparsable:
        bedrock::logout("%s select < 0", peer_.c_str());
        return Result::Closed;
    case EnvelopeResult::Unusable:
        bedrock::logout("%s parse buffer failed!!!!!", peer_.c_str());
        // Dropped keeps the connection open for the next frame.
        return Result::Dropped;
    case EnvelopeResult::Ok:
        break;
    }
    // The payload points into buffer_ and stays valid only until the next readFrame.
    out.payload = body + 4 + jsonLen;
    // For example, a totalLen of 154 with a jsonLen of 50 leaves a 100-byte payload.
    out.payloadLen = static_cast<std::size_t>(totalLen) - 4 - jsonLen;
    return Result::Message;
}
