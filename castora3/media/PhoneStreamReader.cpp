// PhoneStreamReader: a custom FFmpeg input whose reads and seeks are answered
// by the phone (see PhoneStreamReader.h).
#include "PhoneStreamReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "platform/Messages.h"

void PhoneStreamReader::WakeUp::set()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

void PhoneStreamReader::WakeUp::reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    set_ = false;
}

// The wake-up is consumed without waiting; the open path polls with this.
bool PhoneStreamReader::WakeUp::trySet()
{
    std::lock_guard<std::mutex> guard(lock_);
    const bool was = set_;
    set_ = false;
    return was;
}

bool PhoneStreamReader::WakeUp::waitFor(int ms, const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> guard(lock_);
    // A set that lands while stop() also holds is still consumed and reported as true.
    changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return set_ || stop(); });
    const bool was = set_;
    set_ = false;
    return was;
}

PhoneStreamReader::PhoneStreamReader(Send send) : send_(std::move(send)) {}

PhoneStreamReader::~PhoneStreamReader()
{
    release();
}

AVIOContext* PhoneStreamReader::open(std::int64_t fileSize)
{
    // Releasing first frees the last context and its leftovers. The patience clock restarts here,
    // not at the last chunk of the previous file.
    release();
    fileSize_ = fileSize;
    stopping_ = false;
    lastDataMs_ = bedrock::gettime();
    dataArrived_.reset();
    seekDone_.reset();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return nullptr;
    // There is no write flag and no write callback; opaque is this reader, which both callbacks
    // cast back.
    context_ = avio_alloc_context(buffer, kBufferSize, 0, this, &PhoneStreamReader::read_io_buffer, nullptr,
                                  &PhoneStreamReader::seek_io_buffer);
    if (!context_) {
        av_free(buffer);
        return nullptr;
    }
    // Chunks are refused from release until this point, so none that arrive while the context is
    // being built are queued.
    accepting_ = true;
    return context_;
}

void PhoneStreamReader::release()
{
    accepting_ = false;
    if (context_) {
        // FFmpeg may have put a buffer of its own in place of ours.
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    dropChunks();
    opening_ = false;
}

void PhoneStreamReader::setOpening(bool opening)
{
    opening_ = opening;
}

void PhoneStreamReader::requestStop()
{
    stopping_ = true;
    accepting_ = false;
    dataArrived_.set();
    seekDone_.set();
}

void PhoneStreamReader::pushChunk(const std::uint8_t* data, std::size_t length)
{
    if (!accepting_)
        return;
    auto chunk = std::make_unique<bedrock::MyBuffer>();
    // A null or zero-length push queues an empty chunk, which read turns into AVERROR_EOF.
    if (data && length > 0)
        chunk->fillBuffer(data, length);
    length = chunk->getLen();
    {
        std::lock_guard<std::mutex> guard(chunkLock_);
        // A chunk that would pass the 64 MiB cap is dropped whole, not truncated; the reader then
        // waits and asks again.
        if (queuedBytes_ + length > kMaxQueuedBytes) {
            bedrock::logout("PhoneStreamReader: a chunk of %zu bytes dropped, %zu bytes wait already", length,
                            queuedBytes_);
            return;
        }
        queuedBytes_ += length;
        chunks_.push_back(std::move(chunk));
    }
    lastDataMs_ = bedrock::gettime();
    dataArrived_.set();
}

void PhoneStreamReader::signalSeekDone()
{
    seekDone_.set();
}

std::size_t PhoneStreamReader::queuedChunks()
{
    std::lock_guard<std::mutex> guard(chunkLock_);
    return chunks_.size();
}

std::unique_ptr<bedrock::MyBuffer> PhoneStreamReader::takeChunk()
{
    std::lock_guard<std::mutex> guard(chunkLock_);
    if (chunks_.empty())
        return nullptr;
    std::unique_ptr<bedrock::MyBuffer> chunk = std::move(chunks_.front());
    chunks_.pop_front();
    queuedBytes_ -= chunk->getLen();
    return chunk;
}

void PhoneStreamReader::dropChunks()
{
    // The chunks are freed outside chunkLock_, when dropped goes out of scope. leftover_ is
    // touched without the lock, since only FFmpeg's thread uses it.
    std::deque<std::unique_ptr<bedrock::MyBuffer>> dropped;
    {
        std::lock_guard<std::mutex> guard(chunkLock_);
        dropped.swap(chunks_);
        queuedBytes_ = 0;
    }
    leftover_.resetBuffer();
}

int PhoneStreamReader::read_io_buffer(void* opaque, std::uint8_t* dst, int size)
{
    return static_cast<PhoneStreamReader*>(opaque)->read(dst, size);
}

std::int64_t PhoneStreamReader::seek_io_buffer(void* opaque, std::int64_t offset, int whence)
{
    return static_cast<PhoneStreamReader*>(opaque)->seek(offset, whence);
}

int PhoneStreamReader::read(std::uint8_t* dst, int size)
{
    // FFmpeg takes -1 as an error, not as the end: the end and a stop each
    // get their own code.
    if (stopping_)
        return AVERROR_EXIT;
    if (size <= 0)
        return 0;
    // Leftover bytes are served before any new chunk. For example, a 65536-byte chunk read with
    // size 32768 gives 32768 bytes now and the rest on the next call.
    if (leftover_.getLen() > 0)
        return static_cast<int>(leftover_.takeData(dst, static_cast<std::size_t>(size)));

    std::unique_ptr<bedrock::MyBuffer> chunk;
    for (;;) {
        // Cleared before looking, so a chunk that comes after the look still wakes the wait.
        dataArrived_.reset();
        chunk = takeChunk();
        if (chunk)
            break;
        if (stopping_)
            return AVERROR_EXIT;
        if (openOutOfPatience()) {
            bedrock::logout("PhoneStreamReader: the phone sent nothing for %lld ms, the open fails",
                            static_cast<long long>(openPatience_.count()));
            return AVERROR_EXIT;
        }
        // Each empty pass asks the phone for kBufferSize bytes and waits up to kReplyWaitMs,
        // repeating until a chunk arrives, a stop comes or the open's patience runs out.
        Json::Value inner(Json::objectValue);
        inner["action"] = 1;
        inner["bytes"] = kBufferSize;
        request(inner);
        wait(dataArrived_, kReplyWaitMs);
    }
    if (chunk->getLen() == 0)
        return AVERROR_EOF;
    const std::size_t n = std::min(static_cast<std::size_t>(size), chunk->getLen());
    std::memcpy(dst, chunk->getBuffer(), n);
    if (chunk->getLen() > n)
        leftover_.appendBuffer(chunk->getBuffer() + n, chunk->getLen() - n);
    return static_cast<int>(n);
}

std::int64_t PhoneStreamReader::seek(std::int64_t offset, int whence)
{
    // Only AVSEEK_SIZE and absolute non-negative offsets are served; the size is -1 when fileSize_
    // is negative.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        bedrock::logout("seek_io_buffer AVSEEK_SIZE");
        return fileSize_ >= 0 ? fileSize_ : -1;
    }
    if (whence != SEEK_SET || offset < 0) {
        bedrock::logout("offset: %lld whence: %d", static_cast<long long>(offset), whence);
        return -1;
    }
    if (stopping_)
        return AVERROR_EXIT;
    bedrock::logout("seek_io_buffer");
    // A reply to an earlier seek that came too late must not answer this one.
    seekDone_.reset();
    Json::Value inner(Json::objectValue);
    inner["action"] = 4;
    inner["offset"] = Json::Int64(offset);
    inner["whence"] = 0;
    request(inner);
    // No reply within the wait counts as done: the phone may have moved anyway.
    wait(seekDone_, kReplyWaitMs);
    if (stopping_)
        return AVERROR_EXIT;
    // Chunks and leftovers queued before the seek belong to the old offset, so they are thrown
    // away and the next read asks afresh.
    dropChunks();
    return offset;
}

bool PhoneStreamReader::wait(WakeUp& wakeUp, int ms)
{
    // Outside the open this blocks on the condition variable. During the open the predicate is
    // checked through plat::waitServingMessages instead. Either way the result is true only when
    // the wake-up was set.
    if (!opening_)
        return wakeUp.waitFor(ms, [this] { return stopping_.load(); });
    const std::int64_t end = bedrock::gettime() + ms;
    bool woken = false;
    plat::waitServingMessages([&] {
        woken = wakeUp.trySet();
        return woken || stopping_ || bedrock::gettime() >= end;
    }, 10);
    return woken;
}

bool PhoneStreamReader::openOutOfPatience() const
{
    // Example: with a patience of 10000 ms and the last chunk at t=1000, a look at t=11000 fails
    // the open.
    return opening_ && bedrock::gettime() - lastDataMs_.load() >= openPatience_.count();
}

void PhoneStreamReader::request(const Json::Value& inner)
{
    // With no sender the request is skipped, but read still waits the full reply time.
    if (send_)
        send_(inner);
}
