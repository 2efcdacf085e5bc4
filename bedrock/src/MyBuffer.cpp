// MyBuffer and MyBufferList: the byte buffers that carry frames, payloads and
// media blocks between the network, the dispatcher and the media queues.
#include "bedrock/Bedrock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace bedrock {

void* allocateBufferBlock(std::size_t bytes)
{
    // Below kMappedBlock (131072 bytes) the heap is used. A failed mapping throws std::bad_alloc,
    // so a growing vector fails the same way on either path.
    if (bytes < kMappedBlock) return ::operator new(bytes);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void freeBufferBlock(void* block, std::size_t bytes)
{
    // The byte count alone chooses between delete and munmap, so it must equal the count that was
    // allocated; the vector's allocator passes its own n back.
    if (bytes < kMappedBlock)
        ::operator delete(block);
    else
        ::munmap(block, bytes);
}

// The storage is sized and zeroed, but len_ stays 0, so the buffer starts empty.
MyBuffer::MyBuffer(std::size_t capacity) : bytes_(capacity) {}

MyBuffer::MyBuffer(const void* data, std::size_t n) { fillBuffer(data, n); }

std::uint8_t* MyBuffer::getBuffer() { return bytes_.empty() ? nullptr : bytes_.data(); }

const std::uint8_t* MyBuffer::getBuffer() const { return bytes_.empty() ? nullptr : bytes_.data(); }

std::uint8_t* MyBuffer::getBuffer(std::size_t n)
{
    // Storage only ever grows, and resize keeps the bytes already there.
    if (bytes_.size() < n) {
        bytes_.resize(n);
    }
    return getBuffer();
}

std::size_t MyBuffer::getLen() const { return len_; }

void MyBuffer::setLen(std::size_t n)
{
    // Growing the storage first keeps len_ within bytes_.size().
    getBuffer(n);
    len_ = n;
}

void MyBuffer::appendBuffer(const void* data, std::size_t n)
{
    if (n == 0) {
        return;
    }
    // Grow geometrically so that a stream of small appends stays linear.
    if (bytes_.size() < len_ + n) {
        // For example, with size 100, len_ 90 and 20 more bytes, the storage becomes max(110, 200)
        // = 200.
        bytes_.resize(std::max(len_ + n, bytes_.size() * 2));
    }
    std::memcpy(bytes_.data() + len_, data, n);
    len_ += n;
}

void MyBuffer::fillBuffer(const void* data, std::size_t n)
{
    len_ = 0;
    appendBuffer(data, n);
}

std::size_t MyBuffer::takeData(void* dst, std::size_t n)
{
    // dst must have room for count bytes. A shorter buffer moves fewer bytes, and the count that
    // was moved is returned.
    const std::size_t count = std::min(n, len_);
    if (count > 0) {
        std::memcpy(dst, bytes_.data(), count);
        eraseData(count);
    }
    return count;
}

void MyBuffer::eraseData(std::size_t n)
{
    const std::size_t count = std::min(n, len_);
    if (count == 0) {
        return;
    }
    // The remaining bytes are shifted to the front so the data still starts at getBuffer(). The
    // cost grows with what remains.
    std::memmove(bytes_.data(), bytes_.data() + count, len_ - count);
    len_ -= count;
}

// The storage is kept for reuse.
void MyBuffer::resetBuffer() { len_ = 0; }

void MyBufferList::push(std::unique_ptr<MyBuffer> buffer)
{
    // Null pushes are dropped, so a null from pop only ever means the list is empty.
    if (!buffer) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back(std::move(buffer));
}

std::unique_ptr<MyBuffer> MyBufferList::pop()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (items_.empty()) {
        return nullptr;
    }
    std::unique_ptr<MyBuffer> front = std::move(items_.front());
    items_.pop_front();
    return front;
}

void MyBufferList::clear()
{
    std::deque<std::unique_ptr<MyBuffer>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Swapping under the lock lets the buffers be freed after it is released, so push and pop
        // are not blocked while they are destroyed.
        dropped.swap(items_);
    }
}

std::size_t MyBufferList::size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
}

}  // namespace bedrock
