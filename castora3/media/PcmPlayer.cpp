// PcmPlayer: SDL's audio device with a fill callback (SDL converts to what the
// device takes), or the silent thread when no device opens.
#include "PcmPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <SDL.h>

#include "bedrock/Bedrock.h"
#include "platform/SdlRuntime.h"

namespace {

std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SDL's audio spec carries the chunk as a 16-bit frame count.
bool chunkInRange(int framesPerChunk)
{
    return framesPerChunk > 0 && framesPerChunk <= 0xFFFF;
}

}  // namespace

PcmPlayer::PcmPlayer() = default;

PcmPlayer::~PcmPlayer()
{
    close();
}

bool PcmPlayer::open(void* user, Fill fill, int framesPerChunk)
{
    close();
    if (!fill || !chunkInRange(framesPerChunk)) {
        bedrock::logout("PcmPlayer: no fill or a chunk of %d frames", framesPerChunk);
        return false;
    }
    auto audio = std::make_unique<plat::SdlSubsystem>(SDL_INIT_AUDIO);
    if (!audio->ok()) {
        bedrock::logout("PcmPlayer: no sound output (%s)", audio->error().c_str());
        return false;
    }
    fill_ = fill;
    user_ = user;
    chunkBytes_ = framesPerChunk * kBytesPerFrame;

    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = kChannels;
    wanted.samples = static_cast<Uint16>(deviceFrames(framesPerChunk));
    wanted.callback = &PcmPlayer::deviceCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    {
        std::lock_guard<std::mutex> sdl(plat::sdlLock());
        // No allowed changes: SDL converts for the device and always asks the
        // callback for the format and chunk size given here.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    }
    if (device_ == 0) {
        bedrock::logout("PcmPlayer: the sound device did not open (%s)", SDL_GetError());
        fill_ = nullptr;
        user_ = nullptr;
        chunkBytes_ = 0;
        return false;
    }
    audio_ = std::move(audio);
    std::lock_guard<std::mutex> clock(clockLock_);
    // The buffer handed over, and what the sound server still plays ahead of
    // it when it asks for the next: measured at a half to two thirds of a
    // device buffer (bench/player-sound-bench.sh); the lower figure, so that
    // pictures paced by this clock come a little early rather than late.
    heldBytes_ = 3LL * deviceFrames(framesPerChunk) * kBytesPerFrame / 2;
    return true;
}

int PcmPlayer::deviceFrames(int framesPerChunk)
{
    return std::min(framesPerChunk, kMaxDeviceFrames);
}

bool PcmPlayer::openOrNull(void* user, Fill fill, int framesPerChunk)
{
    if (open(user, fill, framesPerChunk))
        return true;
    if (!fill || !chunkInRange(framesPerChunk))
        return false;
    bedrock::logout("PcmPlayer: playing silently at the sound's pace");
    fill_ = fill;
    user_ = user;
    chunkBytes_ = framesPerChunk * kBytesPerFrame;
    silent_ = true;
    return true;
}

void PcmPlayer::start()
{
    std::lock_guard<std::mutex> state(stateLock_);
    if (started_ || !isOpen())
        return;
    if (silent_ && !startSilentThread())
        return;
    started_ = true;
    if (!silent_)
        SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
}

bool PcmPlayer::startSilentThread()
{
    if (bedrock::tryStartThread(thread_, [this] { silentThread(); }))
        return true;
    // What the fill drives then stands still, as it does without sound.
    bedrock::logout("PcmPlayer: the system refused the silent thread; nothing is filled");
    return false;
}

void PcmPlayer::setPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> state(stateLock_);
        paused_ = paused;
        // SDL holds its device lock around each callback, so once this returns
        // no fill runs until the device is resumed.
        if (device_ != 0 && started_)
            SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    }
    stateChanged_.notify_all();
}

void PcmPlayer::close()
{
    {
        std::lock_guard<std::mutex> state(stateLock_);
        stop_ = true;
    }
    stateChanged_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (device_ != 0) {
        std::lock_guard<std::mutex> sdl(plat::sdlLock());
        // Waits for SDL's audio thread, so no fill runs after this.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    audio_.reset();
    std::lock_guard<std::mutex> state(stateLock_);
    stop_ = false;
    paused_ = false;
    started_ = false;
    silent_ = false;
    fill_ = nullptr;
    user_ = nullptr;
    chunkBytes_ = 0;
    staging_.clear();
    stagingRead_ = 0;
    std::lock_guard<std::mutex> clock(clockLock_);
    handedOut_ = 0;
    chunkStart_ = 0;
    handOverNs_ = 0;
    heldBytes_ = 0;
    stamp_.reset();
    fillStamp_.reset();
}

double PcmPlayer::latency() const
{
    std::lock_guard<std::mutex> clock(clockLock_);
    return latencyLocked();
}

double PcmPlayer::latencyLocked() const
{
    if (silent_ || device_ == 0 || handOverNs_ == 0)
        return 0.0;
    return latencyAt(chunkStart_, handedOut_, heldBytes_, monotonicNs() - handOverNs_);
}

void PcmPlayer::stampChunk(std::int64_t stamp)
{
    fillStamp_ = stamp;
}

PcmPlayer::StampedLatency PcmPlayer::stampedLatency(std::int64_t unstamped) const
{
    std::lock_guard<std::mutex> clock(clockLock_);
    return {stamp_.value_or(unstamped), latencyLocked()};
}

double PcmPlayer::latencyAt(std::int64_t chunkStart, std::int64_t handedOut, std::int64_t heldBytes,
                            std::int64_t sinceHandOverNs)
{
    const std::int64_t playedSince = sinceHandOverNs / 1000 * kBytesPerSecond / 1000000;
    const std::int64_t heard = std::min(handedOut, handedOut - heldBytes + playedSince);
    return static_cast<double>(chunkStart - heard) / kBytesPerSecond;
}

void PcmPlayer::deviceCallback(void* self, std::uint8_t* stream, int length)
{
    static_cast<PcmPlayer*>(self)->fillFromDevice(stream, length);
}

void PcmPlayer::fillFromDevice(std::uint8_t* stream, int length)
{
    // The output asks when it has room for this buffer: from now on it plays
    // what it held, and then this.
    const std::int64_t askedNs = monotonicNs();
    const int asked = length;
    std::int64_t handedBefore = 0;
    {
        std::lock_guard<std::mutex> clock(clockLock_);
        handedBefore = handedOut_;
    }
    while (length > 0) {
        if (stagingRead_ == staging_.size()) {
            staging_.resize(static_cast<std::size_t>(chunkBytes_));
            callFill(staging_.data(), handedBefore + (asked - length));
            stagingRead_ = 0;
        }
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), staging_.size() - stagingRead_);
        std::memcpy(stream, staging_.data() + stagingRead_, n);
        stagingRead_ += n;
        stream += n;
        length -= static_cast<int>(n);
    }
    std::lock_guard<std::mutex> clock(clockLock_);
    handedOut_ = handedBefore + asked;
    handOverNs_ = askedNs;
}

void PcmPlayer::callFill(std::uint8_t* data, std::int64_t startsAt)
{
    fill_(data, chunkBytes_, user_);
    std::lock_guard<std::mutex> clock(clockLock_);
    chunkStart_ = startsAt;
    if (fillStamp_)
        stamp_ = fillStamp_;
}

void PcmPlayer::silentThread()
{
    using Clock = std::chrono::steady_clock;
    // One chunk's playing time, exactly: a rounded period would let whatever
    // the fill drives run fast or slow against real time.
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(chunkBytes_) * 1000000000LL / kBytesPerSecond);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(chunkBytes_));
    std::unique_lock<std::mutex> state(stateLock_);
    auto due = Clock::now() + period;
    while (!stop_) {
        if (paused_) {
            stateChanged_.wait(state, [this] { return stop_ || !paused_; });
            due = Clock::now() + period;
            continue;
        }
        if (stateChanged_.wait_until(state, due, [this] { return stop_ || paused_; }))
            continue;
        fill_(scratch.data(), chunkBytes_, user_);
        if (fillStamp_) {
            std::lock_guard<std::mutex> clock(clockLock_);
            stamp_ = fillStamp_;
        }
        due += period;
        // After a long stall, start afresh instead of calling fill in a burst.
        if (Clock::now() > due + 4 * period)
            due = Clock::now() + period;
    }
}

void fillSilence(std::uint8_t* data, int byteCount, void*)
{
    std::memset(data, 0, static_cast<std::size_t>(byteCount));
}
