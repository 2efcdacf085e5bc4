// LiveSendQueue: the frames waiting to be written to one viewer of the
// live-stream port. A viewer that stops reading must not grow memory without
// bound: past the byte cap, video packets are dropped until the next key
// frame, from which a decoder can start again; the stream's own open and
// close messages are always kept.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "bedrock/Bedrock.h"

enum class LiveFrameKind { Control, Data, KeyData };

class LiveSendQueue {
public:
    using Frame = std::shared_ptr<const bedrock::MyBuffer>;

    explicit LiveSendQueue(std::size_t capBytes) : cap_(capBytes) {}

    // True when the frame was queued, false when the cap dropped it.
    bool push(Frame frame, LiveFrameKind kind);
    bool empty() const { return frames_.empty(); }
    const Frame& front() const { return frames_.front(); }
    void pop();
    void clear();
    std::size_t queuedBytes() const { return bytes_; }
    std::size_t droppedFrames() const { return dropped_; }

private:
    std::size_t cap_;
    std::deque<Frame> frames_;
    std::size_t bytes_ = 0;
    std::size_t dropped_ = 0;
    bool waitingForKey_ = false;
};
