// The PC's end of the peer protocol: binds one IPv4 address, accepts phones on
// TCP 37373, answers discovery on UDP 37372, sends heartbeats, removes closed
// sessions and offers sendMessage, through which every part of the program
// talks to one phone or to all of them.
#pragma once

#include "ClientSession.h"
#include "Discovery.h"
#include "NetEvent.h"
#include "PeerFrame.h"
#include "SessionId.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where the facts of MsgServerInfo come from; read fresh for every message.
struct ServerInfoSource {
    std::function<std::string()> serverName;  // UTF-8
    std::function<int()> maxClients;
    std::function<void(int& width, int& height)> screenSize;
    std::function<std::string()> ftpUser;
    std::function<std::string()> ftpPassword;
};

// The program's own sources: application context, settings and screen.
ServerInfoSource defaultServerInfoSource();

struct TcpServerOptions {
    std::uint16_t discoveryPort = 37372;  // 0: any free port (tests)
    // Past this many queued bytes a session drops live video until a key frame.
    std::size_t sessionQueueCap = 8u << 20;
    // Past this many queued bytes of any kind the phone has not read for so
    // long that it is gone: its session is closed.
    std::size_t sessionQueueLimit = 24u << 20;
    // Sessions kept at once, far above a classroom. At the cap a new
    // connection closes the oldest session that has not identified; it is
    // closed at once itself only when every session has identified.
    std::size_t maxSessions = 256;
    std::function<std::int64_t()> clock;  // milliseconds; default bedrock::gettime
    ServerInfoSource info;                // members left empty: defaultServerInfoSource()
};

// The address the server binds: the requested one when the PC has several and
// it is one of them (and not 0.0.0.0), else the first. 0 for an empty list.
std::uint32_t chooseBindAddress(const std::vector<std::uint32_t>& local, std::uint32_t requested);

// The host part of a phone's "ftpUrl": between the first '@' and the last ':'
// (everything after the '@' when that colon comes first); empty when either
// is missing or first.
std::string ftpUrlHost(const std::string& ftpUrl);

class TcpServer {
public:
    static constexpr std::uint16_t kPeerPort = 37373;
    static constexpr int kFtpPort = 17171;
    static constexpr int kHttpPort = 27272;

    explicit TcpServer(TcpServerOptions options = {});
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // address (network order) in: the wish, out: the address bound. Port 0
    // binds any free port (see port()). 1 when running, 0 on failure.
    int start(std::uint32_t& address, std::uint16_t port, NetEventCallback callback, void* data);

    // Frames once and queues to target, or to every open session for
    // kAllSessions. Never blocks on the network. A MsgLiveData whose inner
    // "keyFrame" is true counts as a key frame for the queue cap.
    void sendMessage(const std::string& className, const Json::Value& inner, const void* payload,
                     std::size_t len, SessionId target);
    // As sendMessage to every session, but only phones that have identified
    // themselves receive it (the live screen is not for anonymous connections).
    void sendToIdentified(const std::string& className, const Json::Value& inner,
                          const void* payload, std::size_t len);

    // Closes every session and returns once none of them is left identified
    // (the heartbeat thread removes them); phones that come meanwhile stay.
    // Keeps serving sent window messages when called on a thread that owns
    // windows.
    void disconnectAll();

    bool isAdmin(SessionId session) const;
    // The session has stored a non-empty id (an empty MsgClientInfo id leaves it unidentified).
    bool isIdentified(SessionId session) const;
    bool hasAdmin() const;
    bool hasIdentifiedClient() const;
    int getClientIps(std::vector<std::uint32_t>& out) const;

    // MsgServerInfo without "dataLength".
    void fillServerInfo(Json::Value& object) const;

    // Ends listening and discovery; sessions, sending and heartbeats go on.
    void stopListening() { listenStopFlag_ = true; }

    std::uint32_t bindAddress() const { return bindAddress_; }
    std::uint16_t port() const { return port_; }
    std::uint16_t discoveryPort() const { return discoveryPort_; }
    std::int64_t serverId() const { return serverId_; }
    // Bytes waiting in a session's queue (0 for an unknown session).
    std::size_t queuedBytes(SessionId session) const;

private:
    friend class ClientSession;

    // Called on a session's receiving thread. False: stop reading.
    bool onMessage(ClientSession& session, const PeerMessage& message);
    bool identify(ClientSession& session, const Json::Value& inner);
    void checkNat(ClientSession& session, const std::string& ftpUrl);

    bool openSockets(std::uint16_t port);
    void udpThread();
    void answerDiscovery();
    void listenThread();
    bool acceptOne();
    void onlineTestThread();
    void removeSession(SessionId session);
    bool controlledByOtherThan(const ClientSession* except) const;  // sessionsLock held
    bool anyIdentifiedAmong(const std::vector<SessionId>& ids) const;
    // Sessions lock not held. False: the cap is reached by identified phones.
    bool makeRoomForOneMore(const std::string& newcomer);
    void notify(SessionId session, const sockaddr_in* peer, const std::string& className,
                const Json::Value& inner, const void* payload, std::size_t len, NetEventType type);
    std::int64_t now() const { return options_.clock(); }

    TcpServerOptions options_;
    std::thread listenThread_;
    int listenFd_ = -1;
    std::thread udpThread_;
    int udpFd_ = -1;
    std::uint32_t bindAddress_ = 0;
    DiscoveryTarget discoveryTarget_;  // the bound address and its interface
    std::uint16_t port_ = 0;
    std::uint16_t discoveryPort_ = 0;
    NetEventCallback callback_;
    void* callbackData_ = nullptr;

    // Guards sessions_ and every session's admin and clientId. Lock order:
    // sessionsLock_, then a session's queue lock. The callback is never
    // called and no session is destroyed while it is held.
    mutable std::mutex sessionsLock_;
    std::vector<std::unique_ptr<ClientSession>> sessions_;
    std::atomic<SessionId> nextSessionId_{1};

    std::thread onlineTestThread_;
    std::atomic<std::int64_t> closingTime_{0};
    std::atomic<bool> closingFlag_{false};
    const std::int64_t serverId_;
    std::atomic<bool> stopFlag_{true};
    std::atomic<bool> listenStopFlag_{false};
};
