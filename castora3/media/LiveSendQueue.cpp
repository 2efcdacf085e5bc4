// LiveSendQueue: the bounded write queue of one live-stream viewer.
#include "LiveSendQueue.h"

bool LiveSendQueue::push(Frame frame, LiveFrameKind kind)
{
    if (!frame)
        return false;
    const std::size_t size = frame->getLen();
    if (kind != LiveFrameKind::Control) {
        // A packet after a gap cannot be decoded before the next key frame.
        const bool needsKey = waitingForKey_ && kind == LiveFrameKind::Data;
        if (needsKey || bytes_ + size > cap_) {
            waitingForKey_ = true;
            ++dropped_;
            return false;
        }
        if (kind == LiveFrameKind::KeyData)
            waitingForKey_ = false;
    }
    bytes_ += size;
    frames_.push_back(std::move(frame));
    return true;
}

void LiveSendQueue::pop()
{
    if (frames_.empty())
        return;
    bytes_ -= frames_.front()->getLen();
    frames_.pop_front();
}

void LiveSendQueue::clear()
{
    frames_.clear();
    bytes_ = 0;
}
