// PacketQueue: demultiplexed packets of one stream waiting for their decoder,
// oldest first, with the running total of their payload bytes (the player's
// read-ahead is bounded by counts and bytes). It owns its packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

struct AVPacket;

class PacketQueue {
public:
    PacketQueue() = default;
    ~PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Takes over the packet's content (the caller's packet is left empty).
    // False when no room could be had.
    bool push(AVPacket* packet);
    // Moves the oldest packet into the caller's (empty) packet; false when none.
    bool pop(AVPacket* into);
    std::size_t count() const;
    std::int64_t bytes() const;
    void flush();

private:
    mutable std::mutex lock_;  // guards packets_ and bytes_
    std::deque<AVPacket*> packets_;
    std::int64_t bytes_ = 0;
};
