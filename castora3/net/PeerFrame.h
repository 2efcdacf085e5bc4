// The peer protocol's frame: a length-prefixed unit holding the JSON envelope
// {"className", "msgJson"} and an optional binary payload. Built once and
// shared by every queue that sends it; read back by FrameReader on any
// connected socket (the peer connection and the live-stream port alike).
#pragma once

#include <bedrock/Bedrock.h>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The largest totalLen a receiver accepts (2^24 - 1).
constexpr std::int32_t kMaxFrameTotalLen = 16777215;

// Frames className with a copy of inner whose "dataLength" is payloadLen, and
// the payload bytes. The buffer holds exactly totalLen + 4 bytes. The caller
// keeps its object and payload.
std::shared_ptr<const bedrock::MyBuffer> buildFrame(const std::string& className,
                                                    const Json::Value& inner,
                                                    const void* payload, std::size_t payloadLen);

// The 4-byte frame 00 00 00 00, shared by every heartbeat.
std::shared_ptr<const bedrock::MyBuffer> heartbeatFrame();

// One message taken out of a frame. payload points into the reader's buffer
// and stays valid only until the next frame is read.
struct PeerMessage {
    std::string className;
    Json::Value inner;
    const std::uint8_t* payload = nullptr;
    std::size_t payloadLen = 0;
};

// Reads one frame after another from a connected socket. Owns the receive
// buffer, which grows with the bytes of the frame that have arrived (not with
// the length its header announces); one grown past the usual size for a
// large frame is given back before the next frame is awaited, so an idle or
// stalled connection holds little.
class FrameReader {
public:
    enum class Result {
        Message,    // out holds a message
        Heartbeat,  // an empty frame: nothing to do
        Dropped,    // a bad envelope was logged and skipped; the connection goes on
        Closed,     // the connection broke or broke the rules: stop reading
    };

    // peerText begins every log line (the peer's dotted address).
    FrameReader(int fd, std::string peerText);

    // Invalidates the payload of the message read before.
    Result readFrame(PeerMessage& out);

    // Bytes the receive buffer holds on to now.
    std::size_t bufferSize() const { return buffer_.capacity(); }
    // Frames up to this size keep their buffer for the next one.
    static constexpr std::size_t kKeptBuffer = 512000;
    // What a frame's body may take before any of it has arrived.
    static constexpr std::size_t kFirstPiece = 64 * 1024;

private:
    Result readBody(std::int32_t totalLen, PeerMessage& out);
    void releaseLargeBuffer();

    int fd_;
    std::string peer_;
    bedrock::MyBuffer buffer_;
};

// Takes an envelope text apart into class name and inner object (the payload
// is left to the caller). Unparsable: the text is no JSON at all; Unusable: it
// is JSON but not an object with a "className" and a "msgJson" holding an
// object's text. Logs nothing.
enum class EnvelopeResult { Ok, Unparsable, Unusable };
EnvelopeResult parseEnvelope(const char* begin, const char* end, PeerMessage& out);
