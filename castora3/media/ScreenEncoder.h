// ScreenEncoder: the H.264 encoder set-up shared by both live streams and the
// recorder. It scales the captured BGRA screen into a YUV420P picture (fast
// bilinear) and encodes it with libx264 at the fastest preset, tuned for zero
// latency and without B-frames, so each packet can leave as soon as its frame
// was captured.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct EncoderSettings {
    int width = 0;   // the encoded size; see ScreenEncoder::encodedSize
    int height = 0;
    int fps = 10;
    std::int64_t bitRate = 256000;
    int bitRateTolerance = 128000;
    int gopSize = 80;
};

struct EncodedPacket {
    const std::uint8_t* data = nullptr;
    int size = 0;
    bool keyFrame = false;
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

    ScreenEncoder() = default;
    ~ScreenEncoder();
    ScreenEncoder(const ScreenEncoder&) = delete;
    ScreenEncoder& operator=(const ScreenEncoder&) = delete;

    // The size a capture is encoded at: each side capped on its own (the
    // aspect may change) and rounded down to even, which YUV420P needs.
    static EncodedSize encodedSize(int captureWidth, int captureHeight);

    // Opens the encoder and the scaler from a BGRA picture of the source size.
    // False, with a log line, when either cannot be set up.
    bool open(const EncoderSettings& settings, int sourceWidth, int sourceHeight);
    bool isOpen() const { return context_ != nullptr; }
    void close();

    // The encoder's global header (empty unless the encoder writes one).
    std::vector<std::uint8_t> extradata() const;

    // Converts one source picture into the encoder's picture.
    bool scale(const std::uint8_t* bgra, int lineSize);
    // Scales the capture service's current frame, under its lock. False when
    // the screen no longer has the size the encoder was opened for.
    bool scaleCurrentFrame(ScreenCaptureService& capture);
    // Encodes the picture last scaled; onPacket sees each packet produced
    // (valid only during the call). False when the encoder refused.
    bool encode(const std::function<void(const EncodedPacket&)>& onPacket);

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::int64_t nextPts_ = 0;
};
