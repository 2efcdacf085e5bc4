// PhoneStreamReader: FFmpeg's input for a file that stays on the phone. Every
// read and seek FFmpeg makes while probing, demultiplexing or seeking becomes
// a MsgMediaPlayer request to the phones, and the phone's data chunks arrive
// on its receiving thread. Chunks are taken as the bytes that follow those
// read already; after a seek, those that arrive once the seek's wait is over
// are the bytes from the new offset.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <json/value.h>

#include "bedrock/Bedrock.h"

struct AVIOContext;

class PhoneStreamReader {
public:
    static constexpr int kBufferSize = 65536;
    static constexpr std::size_t kMaxQueuedBytes = 64u << 20;
    static constexpr int kReplyWaitMs = 1500;

    // Sends the inner object of a MsgMediaPlayer request to the phones.
    using Send = std::function<void(const Json::Value& inner)>;

    explicit PhoneStreamReader(Send send);
    ~PhoneStreamReader();
    PhoneStreamReader(const PhoneStreamReader&) = delete;
    PhoneStreamReader& operator=(const PhoneStreamReader&) = delete;

    // A new served file of fileSize bytes: forgets everything of the last one,
    // takes chunks from now on and returns FFmpeg's input over the reader (null
    // when none could be made). It stays the reader's until release.
    AVIOContext* open(std::int64_t fileSize);
    // Frees the input and its buffer, drops every chunk and takes no more.
    void release();

    // While FFmpeg opens the file on the user-interface thread: waits serve
    // the messages sent to its windows, and a phone silent for the open's
    // patience fails the open.
    void setOpening(bool opening);
    void setOpenPatience(std::chrono::milliseconds patience) { openPatience_ = patience; }

    // Ends every wait at once; reads and seeks fail until the next open.
    void requestStop();

    // From a phone's receiving thread: the next chunk (empty: the end of the
    // file) and the reply to a seek.
    void pushChunk(const std::uint8_t* data, std::size_t length);
    void signalSeekDone();

    // FFmpeg's callbacks; opaque is the reader.
    static int read_io_buffer(void* opaque, std::uint8_t* dst, int size);
    static std::int64_t seek_io_buffer(void* opaque, std::int64_t offset, int whence);

    std::size_t queuedChunks();

private:
    // An auto-reset wake-up: set wakes one wait, which clears it.
    class WakeUp {
    public:
        void set();
        void reset();
        bool trySet();  // clears and reports a set that waited
        // True when set within ms; false on time-out or when stop() holds.
        bool waitFor(int ms, const std::function<bool()>& stop);

    private:
        std::mutex lock_;
        std::condition_variable changed_;
        bool set_ = false;
    };

    int read(std::uint8_t* dst, int size);
    std::int64_t seek(std::int64_t offset, int whence);
    std::unique_ptr<bedrock::MyBuffer> takeChunk();
    void dropChunks();
    // Waits for the wake-up on FFmpeg's thread; on the user-interface thread
    // during the open, serving its sent messages meanwhile.
    bool wait(WakeUp& wakeUp, int ms);
    bool openOutOfPatience() const;
    void request(const Json::Value& inner);

    Send send_;
    AVIOContext* context_ = nullptr;     // FFmpeg's thread, and open/release while none runs
    bedrock::MyBuffer leftover_;         // the same
    std::int64_t fileSize_ = 0;

    std::mutex chunkLock_;  // guards chunks_ and queuedBytes_
    std::deque<std::unique_ptr<bedrock::MyBuffer>> chunks_;
    std::size_t queuedBytes_ = 0;

    std::atomic<bool> accepting_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> opening_{false};
    std::atomic<std::int64_t> lastDataMs_{0};
    std::chrono::milliseconds openPatience_{10000};
    // Live as long as the reader, so a receiving thread never meets one gone.
    WakeUp dataArrived_;
    WakeUp seekDone_;
};
