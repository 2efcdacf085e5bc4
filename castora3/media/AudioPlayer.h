// AudioPlayer: plays a phone's own sound through the PC. The phone sends its
// AAC configuration, then one AAC frame per message; the frames wait in a
// short queue and the sound output pulls them, decoding and resampling each
// chunk as it is due. A backlog is thrown away rather than played late, so
// the sound stays close to the phone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "PcmConverter.h"
#include "PcmPlayer.h"
#include "bedrock/Bedrock.h"
#include "net/RouteTargets.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AudioPlayer : public castora3::PhoneAudioSink {
public:
    static constexpr int kFramesPerChunk = 2048;   // about 46 ms
    static constexpr std::size_t kMaxQueued = 24;  // beyond this the queue is dropped
    static constexpr std::size_t kConfigCapacity = 32;

    // Opens and starts the sound output for a new stream; null when none
    // opens. The default opens the device, else the silent output.
    using OutputOpener = std::function<std::unique_ptr<PcmPlayer>(AudioPlayer& owner)>;

    explicit AudioPlayer(OutputOpener opener = {});
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // From a phone's receiving thread (stop also from the heartbeat thread).
    void start(std::size_t configLength, int channels, int sampleRate, const std::uint8_t* config) override;
    void push(const std::uint8_t* frame, std::size_t length) override;
    void stop() override;

    // The output's fill: decodes queued frames into exactly byteCount bytes,
    // silence where none are left.
    static void fillAudio(std::uint8_t* data, int byteCount, void* player);

    // How many frames wait after a push that found `queued` waiting.
    static std::size_t queuedAfterPush(std::size_t queued) { return queued > kMaxQueued ? 1 : queued + 1; }

    bool isPlaying();
    std::size_t queuedFrames();

private:
    struct PacketFree {
        void operator()(AVPacket* packet) const;
    };
    using Packet = std::unique_ptr<AVPacket, PacketFree>;

    bool openDecoder(std::size_t configLength, int channels, int sampleRate, const std::uint8_t* config);
    void closeDecoder();
    void fill(std::uint8_t* data, std::size_t byteCount);
    void decodeInto(AVPacket& packet, bedrock::MyBuffer& pcm);
    Packet takePacket();

    OutputOpener opener_;

    // Lock order: controlLock_ before queueLock_. The fill takes only
    // queueLock_, so stop can wait for the output's thread under controlLock_.
    std::mutex controlLock_;  // start, push and stop; guards output_ and decoder set-up
    std::unique_ptr<PcmPlayer> output_;

    std::mutex queueLock_;
    std::deque<Packet> queue_;

    // Used by the fill alone while the output runs; stop closes the output
    // before it touches them.
    AVCodecContext* decoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    PcmConverter converter_;
    bedrock::MyBuffer leftover_;
    bedrock::MyBuffer scratch_;
};
