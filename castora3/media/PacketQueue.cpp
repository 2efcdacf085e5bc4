// PacketQueue: see PacketQueue.h.
#include "PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

// Flushing here frees every packet still queued, because the queue owns each packet it holds.
PacketQueue::~PacketQueue()
{
    flush();
}

bool PacketQueue::push(AVPacket* packet)
{
    // The packet is allocated before the lock is taken. If allocation fails, the caller's packet
    // keeps its content.
    AVPacket* own = av_packet_alloc();
    if (!own)
        return false;
    av_packet_move_ref(own, packet);
    std::lock_guard<std::mutex> guard(lock_);
    // bytes_ adds up payload sizes only, which is what bytes() reports to bound read-ahead.
    bytes_ += own->size;
    packets_.push_back(own);
    return true;
}

bool PacketQueue::pop(AVPacket* into)
{
    AVPacket* oldest = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (packets_.empty())
            return false;
        oldest = packets_.front();
        packets_.pop_front();
        bytes_ -= oldest->size;
    }
    // The move and the free run after the lock is released, so pushers never wait on them.
    av_packet_move_ref(into, oldest);
    av_packet_free(&oldest);
    return true;
}

std::size_t PacketQueue::count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return packets_.size();
}

std::int64_t PacketQueue::bytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}

void PacketQueue::flush()
{
    std::deque<AVPacket*> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The swap empties the queue under the lock. The packets are then freed outside it.
        dropped.swap(packets_);
        bytes_ = 0;
    }
    for (AVPacket* packet : dropped)
        av_packet_free(&packet);
}
