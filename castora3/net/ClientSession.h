// One phone's connection to the peer server: a receiving thread that reads
// frames and hands them to the server, and a sending thread that drains the
// session's queue of shared frames onto the socket.
#pragma once

#include "SessionId.h"

#include <bedrock/Bedrock.h>
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TcpServer;

using FramePtr = std::shared_ptr<const bedrock::MyBuffer>;

// How a queued frame may be treated when the phone stops reading.
enum class FrameKind {
    Control,        // always kept
    LiveData,       // dropped while the queue is over its cap
    LiveKeyFrame,   // ends a run of dropped live data when there is room
};

class ClientSession {
public:
    // Takes ownership of fd (connected, non-blocking). Threads start with
    // start(). Live data is dropped past queueCap queued bytes; past
    // queueLimit bytes of any kind the session is closed.
    ClientSession(SessionId id, int fd, const sockaddr_in& peer, TcpServer& server,
                  std::size_t queueCap, std::size_t queueLimit);
    // Ends both threads (shutting the socket down wakes any wait), joins them,
    // closes the socket and drops every queued frame.
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // False (the session is then closed) when the system refuses a thread.
    bool start();

    SessionId id() const { return id_; }
    const sockaddr_in& peerAddress() const { return peer_; }
    const std::string& peerText() const { return peerText_; }

    bool isClosed() const { return closed_.load(); }
    void markClosed() { closed_.store(true); }
    // Marks the session closed and ends its connection now: the phone sees it
    // go, and both threads leave their waits. The socket stays open (the
    // threads may still use it) until the server destroys the session.
    void closeConnection();

    // Queues a frame for the send thread; false when it was dropped because
    // the phone is not reading fast enough: live data past the cap, anything
    // past the limit, which also closes the session.
    bool enqueue(FramePtr frame, FrameKind kind);
    // Queues frame only when nothing else waits (heartbeats).
    void enqueueIfIdle(const FramePtr& frame);
    std::size_t queuedBytes() const;

    // Identification, guarded by the server's sessions lock.
    bool admin = false;
    std::string clientId;

private:
    void recvThread();
    void sendThread();
    FramePtr popFrame();

    const SessionId id_;
    const int fd_;
    const sockaddr_in peer_;
    const std::string peerText_;
    TcpServer& server_;
    const std::size_t queueCap_;
    const std::size_t queueLimit_;

    std::atomic<bool> closed_{false};
    std::atomic<bool> stopped_{false};

    // Guards queue_, queuedBytes_, skippingLive_ and wake_. Taken after the
    // server's sessions lock, never before it, and never while sending.
    mutable std::mutex queueLock_;
    std::condition_variable wake_;
    std::deque<FramePtr> queue_;
    std::size_t queuedBytes_ = 0;
    bool skippingLive_ = false;

    std::thread recvThread_;
    std::thread sendThread_;
};
