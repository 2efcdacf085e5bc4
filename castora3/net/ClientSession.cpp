// One phone's connection: the receiving and the sending thread and the queue
// between sendMessage and the socket.
#include "ClientSession.h"

#include "SocketIo.h"
#include "TcpServer.h"

#include <cerrno>
#include <chrono>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The send thread also looks at its flags this often without a wake-up.
constexpr auto kSendPass = std::chrono::milliseconds(200);
}  // namespace

ClientSession::ClientSession(SessionId id, int fd, const sockaddr_in& peer, TcpServer& server,
                             std::size_t queueCap, std::size_t queueLimit)
    : id_(id),
      fd_(fd),
      peer_(peer),
      peerText_(bedrock::ip2string(peer.sin_addr.s_addr)),
      server_(server),
      queueCap_(queueCap),
      queueLimit_(queueLimit)
{
}

ClientSession::~ClientSession()
{
    closed_ = true;
    stopped_ = true;
    // A thread blocked in poll or recv on this socket is not woken by close on
    // Linux; shutting the socket down is what ends those waits.
    ::shutdown(fd_, SHUT_RDWR);
    wake_.notify_all();
    if (sendThread_.joinable()) sendThread_.join();
    if (recvThread_.joinable()) recvThread_.join();
    ::close(fd_);
}

bool ClientSession::start()
{
    if (!bedrock::tryStartThread(recvThread_, [this] { recvThread(); })) {
        closed_ = true;
        return false;
    }
    if (!bedrock::tryStartThread(sendThread_, [this] { sendThread(); })) {
        // The receiving thread runs already: it ends once the socket is shut down.
        closed_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        return false;
    }
    return true;
}

void ClientSession::closeConnection()
{
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        closed_ = true;
        stopped_ = true;
    }
    ::shutdown(fd_, SHUT_RDWR);
    wake_.notify_all();
}

bool ClientSession::enqueue(FramePtr frame, FrameKind kind)
{
    bool overflow = false;
    std::size_t abandoned = 0;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (closed_) return false;
        if (kind != FrameKind::Control) {
            const bool overCap = queuedBytes_ >= queueCap_;
            if (overCap || (skippingLive_ && kind != FrameKind::LiveKeyFrame)) {
                // A live picture without the frames before it cannot be
                // decoded, so once one is dropped the rest wait for a key frame.
                skippingLive_ = true;
                return false;
            }
            skippingLive_ = false;
        }
        if (queuedBytes_ + frame->getLen() > queueLimit_) {
            // Nothing sent to it has been read for that long: the phone is
            // gone. What waits is freed now, not when the session is removed.
            overflow = true;
            abandoned = queuedBytes_;
            queue_.clear();
            queuedBytes_ = 0;
            closed_ = true;
        } else {
            queuedBytes_ += frame->getLen();
            queue_.push_back(std::move(frame));
        }
    }
    if (overflow) {
        bedrock::logout("%s closed: it does not read (%zu bytes waiting)", peerText_.c_str(), abandoned);
        // Megabytes of small frames were freed: give them back to the system
        // rather than keep them for the life of the program.
        ::malloc_trim(0);
        return false;
    }
    wake_.notify_one();
    return true;
}

void ClientSession::enqueueIfIdle(const FramePtr& frame)
{
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (!queue_.empty()) return;
        queuedBytes_ += frame->getLen();
        queue_.push_back(frame);
    }
    wake_.notify_one();
}

std::size_t ClientSession::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(queueLock_);
    return queuedBytes_;
}

FramePtr ClientSession::popFrame()
{
    std::unique_lock<std::mutex> lock(queueLock_);
    if (queue_.empty()) {
        wake_.wait_for(lock, kSendPass, [this] { return !queue_.empty() || stopped_; });
        if (queue_.empty()) return nullptr;
    }
    FramePtr frame = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= frame->getLen();
    return frame;
}

void ClientSession::sendThread()
{
    while (!closed_) {
        // Sends everything queued before waiting again, so a burst leaves at
        // the speed of the socket.
        FramePtr frame = popFrame();
        if (!frame) continue;
        if (sendAll(frame->getLen(), fd_, frame->getBuffer()) < 0) {
            const int err = errno;
            closed_ = true;
            bedrock::logout("%s TcpSend < 0 err: %d", peerText_.c_str(), err);
            break;
        }
        if (stopped_) break;
    }
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        queue_.clear();
        queuedBytes_ = 0;
    }
    bedrock::logout("%s sendThread returned", peerText_.c_str());
}

void ClientSession::recvThread()
{
    FrameReader reader(fd_, peerText_);
    PeerMessage message;
    while (!closed_ && !stopped_) {
        const FrameReader::Result r = reader.readFrame(message);
        if (r == FrameReader::Result::Closed) {
            closed_ = true;
            break;
        }
        if (r == FrameReader::Result::Message && !server_.onMessage(*this, message)) break;
    }
    bedrock::logout("%s recvThread returned", peerText_.c_str());
}
