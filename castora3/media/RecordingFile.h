// RecordingFile: the file a recording is written to, as the muxer's output.
// The recording is a fragmented MP4 (a fragment at each key frame), so what
// is on the disk plays however the recording ends; this layer knows where
// the last whole piece (the header, a fragment) ends, asks for each whole
// piece to be made durable as the next begins (the finisher's thread does
// that, so no writer waits for the disk), and keeps the first error. A
// recording that cannot go on is cut back to its last whole piece, so it
// ends cleanly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates (or empties) the file; false with the reason when it does not open.
    bool open(const std::string& path, std::string& why);
    // The muxer's output while open.
    AVIOContext* io() const { return io_; }
    bool isOpen() const { return fd_ >= 0; }

    // Writes out what the muxer's buffer holds; false once any write failed.
    bool flush();
    // Ends a file whose last piece is whole: flushed and closed; making it
    // durable is the caller's (off the phone's thread). False when a write
    // failed (the file is cut back as by abandon).
    bool close();
    // Ends a file that cannot go on: cut back to the end of its last whole
    // piece and closed.
    void abandon();

    bool failed() const;
    // The first failure, as the system words it ("No space left on device").
    std::string error() const;
    std::int64_t wholeBytes() const;
    // A whole fragment follows the header: there is something to play.
    bool holdsMedia() const;

    // Every write that would take the file past this many bytes fails as on
    // a full disk (the tests' stand-in for one, which they may move while the
    // file is written); null: no limit.
    void setWriteLimit(std::shared_ptr<const std::atomic<std::int64_t>> bytes) { writeLimit_ = std::move(bytes); }
    // Called, on the writing thread and under its locks, each time a piece
    // has become whole: it must not wait for the disk.
    void setPieceWhole(std::function<void()> call) { pieceWhole_ = std::move(call); }

private:
    static int writeMarked(void* self, std::uint8_t* data, int size, AVIODataMarkerType marker, std::int64_t time);
    static int writePlain(void* self, std::uint8_t* data, int size);
    int write(const std::uint8_t* data, int size, AVIODataMarkerType marker, std::int64_t time);
    bool writeAll(const std::uint8_t* data, std::size_t size);
    void pieceBegins();
    void fail(int error);
    void release();

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    // Written only by the muxer's callbacks, which run under the recorder's
    // write lock, or after the writers have gone; the lock lets the error be
    // read from any thread.
    mutable std::mutex lock_;
    int error_ = 0;                 // errno of the first failure
    std::int64_t written_ = 0;      // bytes on the disk
    std::int64_t wholeBytes_ = 0;   // where the last whole piece ends
    int wholePieces_ = 0;           // the header and the fragments after it
    int lastMarker_ = -1;           // of the last write: the kind of piece and its time
    std::int64_t lastTime_ = 0;
    std::shared_ptr<const std::atomic<std::int64_t>> writeLimit_;
    std::function<void()> pieceWhole_;
};
