// ScreenEncoder: the H.264 encoder set-up shared by both live streams and the
// recorder. It converts the captured BGRA screen into a YUV420P picture
// (BT.601, limited range; scaled first when the encoded size differs) and
// encodes it with libx264 at the fastest preset, tuned for zero latency and
// without B-frames, so each packet can leave as soon as its frame was captured.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

// A time base as a fraction of a second: num / den.
struct EncoderTimeBase {
    int num = 0;
    int den = 0;
};

struct EncoderSettings {
    int width = 0;   // the encoded size; see ScreenEncoder::encodedSize
    int height = 0;
    int fps = 10;
    std::int64_t bitRate = 256000;
    int bitRateTolerance = 128000;
    int gopSize = 80;
    // The muxer wants the stream headers once, in the extradata, instead of
    // before every key frame.
    bool globalHeader = false;
    // The unit of the frame times a caller gives to encode(pts, ...);
    // unset: 1/fps, one tick a frame.
    EncoderTimeBase timeBase;
};

// One encoded packet; data is valid only during the callback. Times are in
// the encoder's time base.
struct EncodedPacket {
    const std::uint8_t* data = nullptr;
    int size = 0;
    bool keyFrame = false;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
};

struct EncodedSize {
    int width = 0;
    int height = 0;
};

class ScreenCaptureService;

class ScreenEncoder {
public:
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxHeight = 1080;

    using PacketSink = std::function<void(const EncodedPacket&)>;

    ScreenEncoder() = default;
    ~ScreenEncoder();
    ScreenEncoder(const ScreenEncoder&) = delete;
    ScreenEncoder& operator=(const ScreenEncoder&) = delete;

    // The size a capture is encoded at: each side capped on its own (the
    // aspect may change) and rounded down to even, which YUV420P needs.
    static EncodedSize encodedSize(int captureWidth, int captureHeight);

    // Opens the encoder for BGRA pictures of the source size. False, with a
    // log line, when it cannot be set up.
    bool open(const EncoderSettings& settings, int sourceWidth, int sourceHeight);
    bool isOpen() const { return context_ != nullptr; }
    void close();

    // The encoder's global header (empty unless the encoder writes one).
    std::vector<std::uint8_t> extradata() const;
    // What a muxer needs to describe the stream; false when not open.
    bool copyParameters(AVCodecParameters* out) const;
    EncoderTimeBase timeBase() const;

    // Converts one source picture into the encoder's picture.
    bool scale(const std::uint8_t* bgra, int lineSize);
    // The encoder's picture as last converted (YUV420P), null when not open.
    const AVFrame* picture() const { return picture_; }
    // Converts the capture service's current frame, under its lock. False
    // when the screen no longer has the size the encoder was opened for.
    bool scaleCurrentFrame(ScreenCaptureService& capture);

    // Encodes the picture last converted; onPacket sees each packet produced.
    // False when the encoder refused. Without a time the frames count up
    // one tick each.
    bool encode(const PacketSink& onPacket);
    // The same with the caller's frame time, in the encoder's time base; each
    // time must exceed the one before.
    bool encode(std::int64_t pts, const PacketSink& onPacket);
    // Ends the stream: hands over every packet the encoder still holds. No
    // frame can be encoded afterwards.
    bool drain(const PacketSink& onPacket);

private:
    bool receivePackets(const PacketSink& onPacket);

    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    // The picture scaled to the encoded size, when that differs from the source.
    std::vector<std::uint8_t> scaled_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::int64_t nextPts_ = 0;
};
