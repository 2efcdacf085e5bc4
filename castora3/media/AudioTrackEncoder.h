// AudioTrackEncoder: the recording's one audio track, AAC at 64 kbit/s,
// 44.1 kHz stereo. Whatever the source delivers (16-bit or float, any rate,
// mono to many channels) is converted to 16-bit stereo at 44.1 kHz and
// buffered; each whole encoder frame is encoded as it fills and stamped with
// the position of its END in the track, counted from the samples encoded, so
// sound dropped during a pause leaves no gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ScreenEncoder.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct SwrContext;

// The layout of delivered PCM: interleaved 32-bit float or 16-bit integers.
struct PcmFormat {
    int sampleRate = 44100;
    int channels = 2;
    bool isFloat = false;

    bool operator==(const PcmFormat&) const = default;
    int frameBytes() const { return channels * (isFloat ? 4 : 2); }
};

class AudioTrackEncoder {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBitRate = 64000;
    static constexpr int kBytesPerSample = 4;  // one 16-bit stereo sample
    static constexpr int kBytesPerSecond = kSampleRate * kBytesPerSample;

    AudioTrackEncoder() = default;
    ~AudioTrackEncoder();
    AudioTrackEncoder(const AudioTrackEncoder&) = delete;
    AudioTrackEncoder& operator=(const AudioTrackEncoder&) = delete;

    // False, with a log line, when the encoder does not open.
    bool open(bool globalHeader);
    bool isOpen() const { return context_ != nullptr; }
    void close();
    bool copyParameters(AVCodecParameters* out) const;
    EncoderTimeBase timeBase() const;

    // Converts, buffers and encodes every whole frame; packets go to onPacket.
    void push(const void* data, std::size_t bytes, const PcmFormat& format, const ScreenEncoder::PacketSink& onPacket);
    // Adds silence of the given length ahead of what comes next.
    void pushSilence(std::int64_t microseconds, const ScreenEncoder::PacketSink& onPacket);
    // Hands over what the encoder still holds. Samples short of a frame are
    // dropped.
    bool drain(const ScreenEncoder::PacketSink& onPacket);
    // Ends the track at endUs, give or take half a frame, and drains: a track
    // short of it is filled with silence; sound already past it stays (only
    // a part short of a frame is dropped).
    bool finishAt(std::int64_t endUs, const ScreenEncoder::PacketSink& onPacket);

    // The length of what the track holds, encoded or still buffered.
    std::int64_t positionUs() const;
    std::int64_t audioBytes() const { return audioBytes_; }
    std::size_t bufferedBytes() const { return buffer_.size(); }
    // The most the buffer held at once since the open.
    std::size_t peakBufferedBytes() const { return peakBufferedBytes_; }
    // The length of a block of this format, in microseconds.
    static std::int64_t durationUs(std::size_t bytes, const PcmFormat& format);
    int frameSamples() const;

private:
    bool convertToStereo(const void* data, std::size_t bytes, const PcmFormat& format);
    void pushSilentSamples(std::int64_t samples, const ScreenEncoder::PacketSink& onPacket);
    void noteBuffered();
    void encodeWholeFrames(const ScreenEncoder::PacketSink& onPacket);
    bool encodeFrame(const std::uint8_t* pcm, int samples, const ScreenEncoder::PacketSink& onPacket);
    bool receivePackets(const ScreenEncoder::PacketSink& onPacket);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    struct AVPacket* packet_ = nullptr;
    // Source format to 16-bit stereo 44.1 kHz; made for the first block of a
    // format, remade when the format changes.
    SwrContext* resampler_ = nullptr;
    PcmFormat resamplerFormat_;
    // 16-bit stereo to the planar float the encoder takes.
    SwrContext* planar_ = nullptr;
    std::vector<std::uint8_t> buffer_;  // 16-bit stereo 44.1 kHz waiting for a whole frame
    std::vector<std::uint8_t> converted_;
    std::int64_t audioBytes_ = 0;
    std::size_t peakBufferedBytes_ = 0;
};
