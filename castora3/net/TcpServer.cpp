// The peer server: start-up and binding, the listen and heartbeat threads,
// sendMessage, removal of closed sessions, identification and the control rule.
#include "TcpServer.h"

#include "Discovery.h"
#include "FieldRules.h"
#include "MessageCatalogue.h"
#include "net/AppContext.h"
#include "net/Settings.h"

#include <platform/Messages.h>
#include <platform/Profile.h>
#include <platform/System.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <new>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kListenBacklog = 5;
constexpr int kLoopWaitMs = 500;
constexpr int kHeartbeatSteps = 11;  // of 100 ms
constexpr std::int64_t kClosingPeriodMs = 8000;
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// Errors after which accepting can go on: the phone gave up, a signal came, or
// the process is short of descriptors or memory for a moment.
bool isTransientAcceptError(int err)
{
    switch (err) {
    case EINTR: case EAGAIN: case ECONNABORTED: case EMFILE: case ENFILE: case ENOBUFS:
    case ENOMEM: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

void closeFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::uint16_t boundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

// A poll that retries when a signal interrupts it: >0 ready, 0 time-out, <0 failed.
int pollReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, ms);
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

std::uint32_t chooseBindAddress(const std::vector<std::uint32_t>& local, std::uint32_t requested)
{
    if (local.empty()) return 0;
    if (local.size() > 1 && requested != 0 &&
        std::find(local.begin(), local.end(), requested) != local.end())
        return requested;
    return local.front();
}

std::string ftpUrlHost(const std::string& ftpUrl)
{
    const std::size_t at = ftpUrl.find('@');
    const std::size_t colon = ftpUrl.rfind(':');
    if (at == std::string::npos || colon == std::string::npos || at == 0 || colon == 0) return {};
    if (colon < at) return ftpUrl.substr(at + 1);
    return ftpUrl.substr(at + 1, colon - at - 1);
}

ServerInfoSource defaultServerInfoSource()
{
    using namespace castora3::settings;
    ServerInfoSource info;
    info.serverName = [] { return bedrock::wstr2str(castora3::appContext().srvName()); };
    info.maxClients = [] { return castora3::appContext().maxClients.load(); };
    // Real pixels, as the injector moves the pointer in: a scaled desktop's
    // units would keep the phone's taps in part of the screen.
    info.screenSize = [](int& width, int& height) {
        const plat::ScreenSize size = plat::primaryScreenPixels();
        width = size.width;
        height = size.height;
    };
    // The FTP account is shared with the FTP server of the document folder,
    // which reads the same settings.
    info.ftpUser = [] { return plat::profile().getString(kFtpUser.section, kFtpUser.key, kFtpUser.def); };
    info.ftpPassword = [] {
        return plat::profile().getString(kFtpPassword.section, kFtpPassword.key, kFtpPassword.def);
    };
    return info;
}

TcpServer::TcpServer(TcpServerOptions options)
    : options_(std::move(options)),
      serverId_(options_.clock ? options_.clock() : bedrock::gettime())
{
    if (!options_.clock) options_.clock = [] { return bedrock::gettime(); };
    // Each fact a caller leaves out comes from the program's own source.
    const ServerInfoSource defaults = defaultServerInfoSource();
    ServerInfoSource& info = options_.info;
    if (!info.serverName) info.serverName = defaults.serverName;
    if (!info.maxClients) info.maxClients = defaults.maxClients;
    if (!info.screenSize) info.screenSize = defaults.screenSize;
    if (!info.ftpUser) info.ftpUser = defaults.ftpUser;
    if (!info.ftpPassword) info.ftpPassword = defaults.ftpPassword;
}

TcpServer::~TcpServer()
{
    stopFlag_ = true;
    if (listenThread_.joinable()) listenThread_.join();
    bedrock::logout("tcpListenThread...");
    if (onlineTestThread_.joinable()) onlineTestThread_.join();
    bedrock::logout("onlineTestThread...");
    if (udpThread_.joinable()) udpThread_.join();
    bedrock::logout("udpThread...");
    closeFd(listenFd_);
    closeFd(udpFd_);
    std::vector<std::unique_ptr<ClientSession>> remaining;
    {
        std::lock_guard<std::mutex> lock(sessionsLock_);
        remaining.swap(sessions_);
    }
    while (!remaining.empty()) remaining.pop_back();
}

int TcpServer::start(std::uint32_t& address, std::uint16_t port, NetEventCallback callback,
                     void* data)
{
    const std::vector<std::uint32_t> local = plat::getLocalIpAddresses();
    if (local.empty()) return 0;
    address = chooseBindAddress(local, address);
    bindAddress_ = address;
    callback_ = std::move(callback);
    callbackData_ = data;
    if (!openSockets(port)) return 0;

    stopFlag_ = false;
    if (!bedrock::tryStartThread(udpThread_, [this] { udpThread(); }) ||
        !bedrock::tryStartThread(listenThread_, [this] { listenThread(); }) ||
        !bedrock::tryStartThread(onlineTestThread_, [this] { onlineTestThread(); })) {
        bedrock::logout("cannot start the peer server's threads");
        stopFlag_ = true;  // those that started end; the destructor joins them
        return 0;
    }
    return 1;
}

bool TcpServer::openSockets(std::uint16_t port)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Without it a restart within the TIME_WAIT period cannot bind.
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = bindAddress_;
    a.sin_port = htons(port);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, kListenBacklog) != 0) {
        bedrock::logout("!!!!!!!!!!!!!!!!socket bind: %d failed!!!!!!!!!!!!!", port);
        closeFd(listenFd_);
        return false;
    }
    port_ = boundPort(listenFd_);

    discoveryTarget_ = DiscoveryTarget{bindAddress_, 0, 0};
    if (!openDiscoverySocket(udpFd_, options_.discoveryPort, discoveryTarget_)) {
        bedrock::logout("!!!!!!!UDP BIND FAILED!!!!!!!!");
        closeFd(listenFd_);
        closeFd(udpFd_);
        return false;
    }
    discoveryPort_ = boundPort(udpFd_);
    return true;
}

void TcpServer::listenThread()
{
    while (!stopFlag_ && !listenStopFlag_) {
        const int r = pollReadable(listenFd_, kLoopWaitMs);
        if (r == 0) continue;
        if (r < 0 || !acceptOne()) break;
    }
    closeFd(listenFd_);
    bedrock::logout("listenThread returned");
}

// False only for an accept error that will not go away.
bool TcpServer::acceptOne()
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (!isTransientAcceptError(errno)) return false;
        if (errno != EINTR && errno != EAGAIN) std::this_thread::sleep_for(kAcceptBackoff);
        return true;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string peerText = bedrock::ip2string(peer.sin_addr.s_addr);
    if (!makeRoomForOneMore(peerText)) {
        ::close(fd);
        return true;
    }

    std::unique_ptr<ClientSession> refused;
    bool fdOwned = false;  // by a session, which closes it when destroyed
    try {
        // MsgServerInfo is queued before the session is listed, so no heartbeat
        // can overtake it as the phone's first frame.
        Json::Value info;
        fillServerInfo(info);
        FramePtr first = buildFrame(msg::MsgServerInfo, info, nullptr, 0);
        auto session = std::make_unique<ClientSession>(nextSessionId_++, fd, peer, *this, options_.sessionQueueCap,
                                                       options_.sessionQueueLimit);
        fdOwned = true;
        session->enqueue(std::move(first), FrameKind::Control);
        // Listed before its threads run: a phone that identifies at once must
        // already be seen by the control rule and reached by sendMessage.
        // Started under the lock, so that nobody can remove it in between.
        std::lock_guard<std::mutex> lock(sessionsLock_);
        sessions_.push_back(std::move(session));
        if (!sessions_.back()->start()) {
            refused = std::move(sessions_.back());
            sessions_.pop_back();
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for this one phone; listening goes on.
        bedrock::logout("no memory for the connection of %s: closed", peerText.c_str());
        if (!fdOwned) ::close(fd);
        return true;
    }
    if (refused) {
        // Only this phone is turned away; listening goes on.
        bedrock::logout("cannot start the threads of %s: connection closed", peerText.c_str());
        refused.reset();  // joins what did start, outside the lock
    }
    return true;
}

bool TcpServer::makeRoomForOneMore(const std::string& newcomer)
{
    std::string closedPeer;
    std::size_t open = 0;
    {
        std::lock_guard<std::mutex> lock(sessionsLock_);
        open = static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(),
                                                      [](const auto& s) { return !s->isClosed(); }));
        if (open < options_.maxSessions) return true;
        // Listed in the order they came, so the first one without an id is the
        // oldest. Closed under the lock: it cannot identify meanwhile.
        auto idle = std::find_if(sessions_.begin(), sessions_.end(),
                                 [](const auto& s) { return !s->isClosed() && s->clientId.empty(); });
        if (idle != sessions_.end()) {
            (*idle)->closeConnection();
            closedPeer = (*idle)->peerText();
        }
    }
    if (closedPeer.empty()) {
        // Far more than a classroom, all identified: each would cost two
        // threads and a socket.
        bedrock::logout("too many connections (%zu): %s closed", open, newcomer.c_str());
        return false;
    }
    // Connections that never identify must not lock the phones out.
    bedrock::logout("too many connections (%zu): closing the oldest unidentified connection %s for %s",
                    open, closedPeer.c_str(), newcomer.c_str());
    return true;
}

static FrameKind frameKindOf(const std::string& className, const Json::Value& inner)
{
    if (className != msg::MsgLiveData) return FrameKind::Control;
    bool key = false;
    return jsonToBool(inner.isObject() ? inner["keyFrame"] : Json::Value(), key) && key
               ? FrameKind::LiveKeyFrame
               : FrameKind::LiveData;
}

void TcpServer::sendMessage(const std::string& className, const Json::Value& inner,
                            const void* payload, std::size_t len, SessionId target)
{
    FramePtr frame = buildFrame(className, inner, payload, len);
    const FrameKind kind = frameKindOf(className, inner);
    std::lock_guard<std::mutex> lock(sessionsLock_);
    for (const auto& s : sessions_) {
        if (s->isClosed() || (target != kAllSessions && target != s->id())) continue;
        s->enqueue(frame, kind);
        if (target != kAllSessions) break;
    }
}

void TcpServer::sendToIdentified(const std::string& className, const Json::Value& inner,
                                 const void* payload, std::size_t len)
{
    FramePtr frame = buildFrame(className, inner, payload, len);
    const FrameKind kind = frameKindOf(className, inner);
    std::lock_guard<std::mutex> lock(sessionsLock_);
    for (const auto& s : sessions_)
        if (!s->isClosed() && !s->clientId.empty()) s->enqueue(frame, kind);
}

void TcpServer::onlineTestThread()
{
    for (;;) {
        for (int i = 0; i < kHeartbeatSteps; ++i) {
            if (stopFlag_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const std::int64_t t = now();
        std::vector<SessionId> closed;
        {
            std::lock_guard<std::mutex> lock(sessionsLock_);
            for (const auto& s : sessions_) {
                if (s->isClosed())
                    closed.push_back(s->id());
                else
                    s->enqueueIfIdle(heartbeatFrame());
            }
        }
        for (auto it = closed.rbegin(); it != closed.rend(); ++it) removeSession(*it);
        if (closingFlag_ && t - closingTime_ > kClosingPeriodMs) closingFlag_ = false;
    }
}

void TcpServer::removeSession(SessionId session)
{
    notify(session, nullptr, {}, Json::Value(), nullptr, 0, NET_CLIENT_GONE);
    std::unique_ptr<ClientSession> gone;
    {
        std::lock_guard<std::mutex> lock(sessionsLock_);
        auto it = std::find_if(sessions_.begin(), sessions_.end(),
                               [&](const auto& s) { return s->id() == session; });
        if (it == sessions_.end()) return;
        gone = std::move(*it);
        sessions_.erase(it);
    }
    // Destroyed here, outside the lock: its threads may be waiting for it.
    gone.reset();
}

void TcpServer::disconnectAll()
{
    std::vector<SessionId> closing;
    {
        std::lock_guard<std::mutex> lock(sessionsLock_);
        for (const auto& s : sessions_) {
            s->markClosed();
            closing.push_back(s->id());
        }
        closingTime_ = now();
        closingFlag_ = true;
    }
    // A receiving thread may be waiting on a message sent to a window of this
    // thread; serving those keeps the removal going. Only the phones closed
    // here are waited for: one that connects and identifies meanwhile would
    // otherwise hold the caller for as long as it stays.
    plat::waitServingMessages([this, &closing] { return !anyIdentifiedAmong(closing); }, 5);
}

bool TcpServer::anyIdentifiedAmong(const std::vector<SessionId>& ids) const
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) {
        return !s->clientId.empty() && std::find(ids.begin(), ids.end(), s->id()) != ids.end();
    });
}

bool TcpServer::isAdmin(SessionId session) const
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) {
        return s->id() == session && s->admin && !s->clientId.empty();
    });
}

bool TcpServer::isIdentified(SessionId session) const
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) {
        return s->id() == session && !s->clientId.empty();
    });
}

bool TcpServer::hasAdmin() const
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    return controlledByOtherThan(nullptr);
}

bool TcpServer::controlledByOtherThan(const ClientSession* except) const
{
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) {
        return s.get() != except && s->admin && !s->clientId.empty();
    });
}

bool TcpServer::hasIdentifiedClient() const
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [](const auto& s) { return !s->clientId.empty(); });
}

int TcpServer::getClientIps(std::vector<std::uint32_t>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> lock(sessionsLock_);
    for (const auto& s : sessions_)
        if (!s->clientId.empty()) out.push_back(s->peerAddress().sin_addr.s_addr);
    return static_cast<int>(out.size());
}

std::size_t TcpServer::queuedBytes(SessionId session) const
{
    std::lock_guard<std::mutex> lock(sessionsLock_);
    for (const auto& s : sessions_)
        if (s->id() == session) return s->queuedBytes();
    return 0;
}

void TcpServer::fillServerInfo(Json::Value& object) const
{
    const ServerInfoSource& info = options_.info;
    const std::string ip = bedrock::ip2string(bindAddress_);
    int width = 0, height = 0;
    info.screenSize(width, height);
    object["serverId"] = Json::Int64(serverId_);
    object["name"] = info.serverName();
    object["platform"] = "pc";
    object["screenWidth"] = width;
    object["screenHeight"] = height;
    object["useable"] = !closingFlag_ && !hasAdmin();
    object["versionCode"] = 20161207;
    object["versionName"] = "3.2.2";
    object["ftpUrl"] = "ftp://" + info.ftpUser() + ":" + info.ftpPassword() + "@" + ip + ":" +
                       std::to_string(kFtpPort) + "/";
    object["httpUrl"] = "http://" + ip + ":" + std::to_string(kHttpPort) + "/";
    object["maxClients"] = info.maxClients();
}

void TcpServer::notify(SessionId session, const sockaddr_in* peer, const std::string& className,
                       const Json::Value& inner, const void* payload, std::size_t len,
                       NetEventType type)
{
    if (callback_)
        callback_(session, peer, className, inner, payload, static_cast<std::uint32_t>(len), type,
                  callbackData_);
}

bool TcpServer::onMessage(ClientSession& session, const PeerMessage& message)
{
    if (message.className == msg::MsgClientInfo) return identify(session, message.inner);
    notify(session.id(), &session.peerAddress(), message.className, message.inner,
           message.payload, message.payloadLen, NET_MESSAGE);
    return true;
}

bool TcpServer::identify(ClientSession& session, const Json::Value& inner)
{
    FieldReader fields(inner);
    std::string id;
    if (fields.has("mac")) id = fields.text("mac");
    if (fields.has("uniqueId")) id = fields.text("uniqueId");
    const bool admin = fields.boolean("admin", true);
    const bool hasFtpUrl = fields.has("ftpUrl");
    const std::string ftpUrl = fields.text("ftpUrl");
    if (fields.failed()) {
        bedrock::logout("%s %s: member \"%s\" has the wrong type, message dropped",
                        session.peerText().c_str(), msg::MsgClientInfo,
                        fields.failedField().c_str());
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(sessionsLock_);
        // Closed meanwhile (to make room for another phone, or by
        // disconnectAll): it stays without an id.
        if (session.isClosed()) return false;
        // A session that claimed control before it had an id is checked again
        // when the id comes: otherwise it would become a second controller.
        const bool claims = admin || (session.admin && session.clientId.empty() && !id.empty());
        const ClientSession* except = admin ? nullptr : &session;
        if (claims && controlledByOtherThan(except)) {
            session.markClosed();
            return false;
        }
        if (admin) session.admin = true;
        session.clientId = id;
    }
    if (hasFtpUrl) checkNat(session, ftpUrl);
    notify(session.id(), &session.peerAddress(), {}, Json::Value(), nullptr, 0,
           NET_CLIENT_IDENTIFIED);
    return true;
}

void TcpServer::checkNat(ClientSession& session, const std::string& ftpUrl)
{
    const std::string host = ftpUrlHost(ftpUrl);
    const char* peer = session.peerText().c_str();
    bedrock::logout("%s ftp ip: %s, peer ip: %s", peer, host.c_str(), peer);
    if (host == session.peerText()) return;
    bedrock::logout("%s CLIENT IN NAT!!!", peer);
    Json::Value caps(Json::objectValue);
    caps["clientFtpSupported"] = false;
    caps["dataLength"] = 0;
    caps["what"] = 0;
    sendMessage(msg::MsgCapabilities, caps, nullptr, 0, session.id());
}
