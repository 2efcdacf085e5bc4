// PcmPlayer: 16-bit stereo PCM at 44 100 Hz on the default sound device. It
// never takes pushed data: its owner's fill callback is called on the player's
// own thread whenever the next chunk is due and fills the whole chunk. Without
// a device (openOrNull) a silent thread calls the same fill at the pace a
// device would and throws the sound away, so whatever the fill drives (the
// phone's audio, the media player's clock, the recorder's silence output)
// keeps running in real time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plat {
class SdlSubsystem;
}

class PcmPlayer {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBytesPerFrame = 4;
    static constexpr int kBytesPerSecond = kSampleRate * kBytesPerFrame;  // 176 400

    // Fills exactly byteCount bytes at data; user is the value given to open.
    // Runs on the player's thread; it must not call close().
    using Fill = void (*)(std::uint8_t* data, int byteCount, void* user);

    PcmPlayer();
    ~PcmPlayer();
    PcmPlayer(const PcmPlayer&) = delete;
    PcmPlayer& operator=(const PcmPlayer&) = delete;

    // Opens the default device (paused until start). False, with a log line and
    // nothing left open, when there is no device or it refuses the format.
    bool open(void* user, Fill fill, int framesPerChunk);
    // open, or else the silent thread; false only for a chunk size out of range.
    bool openOrNull(void* user, Fill fill, int framesPerChunk);
    // Starts the fill calls; nothing when started already or not opened.
    void start();
    // Holds or resumes the fill calls (device or silent thread alike); the
    // fill in progress, if any, has returned when this returns.
    void setPaused(bool paused);
    // Ends the fill calls and waits for the player's thread; safe to repeat.
    void close();

    bool isOpen() const { return device_ != 0 || silent_; }
    bool isSilent() const { return silent_; }
    int chunkBytes() const { return chunkBytes_; }

    // Seconds until the first byte of the chunk last filled is heard: negative
    // once it plays, down to minus the chunk's length when all of it has been
    // played (the clock a fill keeps then stands, as it should while paused).
    // 0 when silent or before the first fill. Counted from what the device has
    // taken and when, less what the output still holds ahead of it (see
    // latencyAt), not from the fill times alone, which come late under load.
    double latency() const;
    // The fill's own time for the chunk it is filling (the media player's:
    // the media time of the chunk's first byte); call it inside the fill. It
    // is published when the fill returns, together with where that chunk
    // begins, so a reader never pairs one chunk's time with another's
    // latency. A chunk left unstamped keeps the stamp before it.
    void stampChunk(std::int64_t stamp);
    struct StampedLatency {
        std::int64_t stamp = 0;
        double latency = 0.0;
    };
    // The stamp of the chunk last filled with that chunk's latency(), read
    // at once; the stamp is `unstamped` until a stamped chunk has been filled.
    StampedLatency stampedLatency(std::int64_t unstamped) const;
    // The rule behind latency: chunkStart and handedOut count the bytes given
    // to the device since the start (chunkStart where the chunk last filled
    // begins); heldBytes is what the output holds right after a hand-over (the
    // buffer just handed and what the server plays before it); sinceHandOverNs the time
    // since the last hand-over. What has been heard grows at the sound's rate
    // from handedOut - heldBytes, and never past handedOut.
    static double latencyAt(std::int64_t chunkStart, std::int64_t handedOut, std::int64_t heldBytes,
                            std::int64_t sinceHandOverNs);
    // Frames of one device buffer: a chunk, or less for large chunks, so that
    // what the output holds (one and a half such buffers) stays short and so
    // does the error of latency() (what the sound server keeps varies).
    static int deviceFrames(int framesPerChunk);
    static constexpr int kMaxDeviceFrames = 2048;  // about 46 ms

private:
    static void deviceCallback(void* self, std::uint8_t* stream, int length);
    void fillFromDevice(std::uint8_t* stream, int length);
    void silentThread();
    void callFill(std::uint8_t* data, std::int64_t startsAt);
    double latencyLocked() const;  // under clockLock_
    bool startSilentThread();

    Fill fill_ = nullptr;
    void* user_ = nullptr;
    int chunkBytes_ = 0;

    std::unique_ptr<plat::SdlSubsystem> audio_;
    std::uint32_t device_ = 0;  // SDL's device id; 0 none
    // Device callbacks of another size than a chunk are served from here, so
    // fill always gets whole chunks (only the device's thread touches it).
    std::vector<std::uint8_t> staging_;
    std::size_t stagingRead_ = 0;
    // What the device has taken, for latency(), and the stamp of the chunk
    // last filled; written on the player's thread, under clockLock_ so that
    // latency() and stampedLatency() read one consistent state.
    mutable std::mutex clockLock_;
    std::int64_t handedOut_ = 0;     // bytes given to the device
    std::int64_t chunkStart_ = 0;    // where in them the chunk last filled begins
    std::int64_t handOverNs_ = 0;    // monotonic time of the last hand-over; 0 none
    std::int64_t heldBytes_ = 0;     // one and a half device buffers
    std::optional<std::int64_t> stamp_;  // the chunk last filled's, published with chunkStart_
    // The stamp given during the fill under way: the player's thread's alone
    // (the device's or the silent one, never both), so stamping takes no lock.
    std::optional<std::int64_t> fillStamp_;

    // The silent thread. stateLock_ guards stop_, paused_ and started_, and is
    // held around each silent fill so that setPaused waits for it.
    bool silent_ = false;
    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool stop_ = false;
    bool paused_ = false;
    bool started_ = false;
    std::thread thread_;
};

// Fill for outputs that only keep the sound device running: zero bytes.
void fillSilence(std::uint8_t* data, int byteCount, void* user);
