// RecordingFile: a plain file descriptor under libavformat's I/O context.
// The MP4 muxer marks where each fragment begins; a write that starts a new
// piece means everything before it is whole.
#include "RecordingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kBufferBytes = 64 * 1024;

// Markers that open a piece of their own: a fragment, or the trailer.
bool opensPiece(AVIODataMarkerType marker)
{
    return marker == AVIO_DATA_MARKER_SYNC_POINT || marker == AVIO_DATA_MARKER_BOUNDARY_POINT ||
           marker == AVIO_DATA_MARKER_TRAILER;
}

}  // namespace

RecordingFile::~RecordingFile()
{
    if (isOpen())
        abandon();
}

bool RecordingFile::open(const std::string& path, std::string& why)
{
    release();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        why = std::strerror(errno);
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    io_ = buffer ? avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &RecordingFile::writePlain, nullptr)
                 : nullptr;
    if (!io_) {
        av_free(buffer);
        release();
        why = "no memory for the file's buffer";
        return false;
    }
    io_->write_data_type = &RecordingFile::writeMarked;
    std::lock_guard<std::mutex> guard(lock_);
    error_ = 0;
    written_ = wholeBytes_ = 0;
    wholePieces_ = 0;
    lastMarker_ = -1;
    lastTime_ = 0;
    return true;
}

int RecordingFile::writeMarked(void* self, std::uint8_t* data, int size, AVIODataMarkerType marker, std::int64_t time)
{
    return static_cast<RecordingFile*>(self)->write(data, size, marker, time);
}

int RecordingFile::writePlain(void* self, std::uint8_t* data, int size)
{
    return static_cast<RecordingFile*>(self)->write(data, size, AVIO_DATA_MARKER_UNKNOWN, 0);
}

int RecordingFile::write(const std::uint8_t* data, int size, AVIODataMarkerType marker, std::int64_t time)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (error_)
        return AVERROR(error_);
    if (opensPiece(marker) && (marker != lastMarker_ || time != lastTime_))
        pieceBegins();
    lastMarker_ = marker;
    lastTime_ = time;
    if (size > 0 && !writeAll(data, static_cast<std::size_t>(size)))
        return AVERROR(error_);
    return size;
}

bool RecordingFile::writeAll(const std::uint8_t* data, std::size_t size)
{
    std::size_t room = size;
    if (writeLimit_)
        room = static_cast<std::size_t>(
            std::clamp<std::int64_t>(writeLimit_->load() - written_, 0, static_cast<std::int64_t>(size)));
    while (room > 0) {
        const ssize_t done = ::write(fd_, data, room);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            fail(done < 0 ? errno : EIO);
            return false;
        }
        data += done;
        room -= static_cast<std::size_t>(done);
        size -= static_cast<std::size_t>(done);
        written_ += done;
    }
    if (size > 0) {
        fail(ENOSPC);
        return false;
    }
    return true;
}

void RecordingFile::pieceBegins()
{
    // The piece before is whole. It is made durable elsewhere, so a power
    // cut loses at most the last moments while neither the picture nor the
    // phone's voice waits for the disk.
    const bool grew = written_ > wholeBytes_;
    wholeBytes_ = written_;
    ++wholePieces_;
    if (grew && pieceWhole_)
        pieceWhole_();
}

void RecordingFile::fail(int error)
{
    if (!error_)
        error_ = error;
}

bool RecordingFile::flush()
{
    if (!io_)
        return false;
    avio_flush(io_);
    return !failed() && io_->error >= 0;
}

bool RecordingFile::close()
{
    if (!isOpen())
        return false;
    flush();
    if (failed()) {
        abandon();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        wholeBytes_ = written_;
    }
    release();
    return true;
}

void RecordingFile::abandon()
{
    if (fd_ >= 0) {
        std::lock_guard<std::mutex> guard(lock_);
        // What follows the last whole piece is a fragment cut short; without
        // it the file ends cleanly where it still plays.
        if (written_ > wholeBytes_ && ::ftruncate(fd_, wholeBytes_) == 0)
            written_ = wholeBytes_;
    }
    release();
}

void RecordingFile::release()
{
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RecordingFile::failed() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return error_ != 0;
}

std::string RecordingFile::error() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return error_ ? std::strerror(error_) : "";
}

std::int64_t RecordingFile::wholeBytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return wholeBytes_;
}

bool RecordingFile::holdsMedia() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // The first whole piece is the header; media needs a fragment after it.
    return wholePieces_ >= 2;
}
