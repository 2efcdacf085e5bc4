// The peer server against peers that are hostile or careless: a phone that
// floods and never reads, sessions whose threads the system refuses, a crowd
// of connections that never identify, and frames far larger than the usual.
// Each must cost a bounded amount and leave the other phones served.
#include "ServerFixture.h"

#include <dirent.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <future>
#include <system_error>

namespace {

// The sanitizers' allocator keeps freed memory on purpose: resident memory
// says nothing about the program there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kResidentMemoryMeans = false;
#else
constexpr bool kResidentMemoryMeans = true;
#endif

int entriesIn(const char* folder)
{
    int count = 0;
    DIR* d = ::opendir(folder);
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++count;
    ::closedir(d);
    return count;
}

long residentKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct ProcessUse {
    int threads = entriesIn("/proc/self/task");
    int descriptors = entriesIn("/proc/self/fd");
    long rssKb = residentKb();
};

std::string frameBytes(const std::string& className, const Json::Value& inner)
{
    auto f = buildFrame(className, inner, nullptr, 0);
    return std::string(reinterpret_cast<const char*>(f->getBuffer()), f->getLen());
}

std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// A connection that sends but never reads; its receive buffer is kept small
// so that what the server sends piles up in the server, as with a phone that
// has stopped reading.
class NonReader {
public:
    NonReader(std::uint32_t address, std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~NonReader()
    {
        if (sender_.joinable()) {
            ::shutdown(fd_, SHUT_RDWR);
            sender_.join();
        }
        ::close(fd_);
    }
    bool connected() const { return connected_; }
    // Sends bytes on a thread of its own (the server may stop taking them).
    void sendInBackground(std::string bytes)
    {
        sender_ = std::thread([this, bytes = std::move(bytes)] { sendAll(bytes.size(), fd_, bytes.data()); });
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::thread sender_;
};

class HostilePeers : public ServerFixture {
protected:
    static constexpr std::size_t kQueueLimit = 1 << 20;
    void adjust(TcpServerOptions& options) override { options.sessionQueueLimit = kQueueLimit; }
    void TearDown() override
    {
        ServerFixture::TearDown();
        bedrock::setThreadStarter(nullptr);
    }

    bool logged(const std::string& part) const
    {
        const auto lines = log_.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

TEST_F(HostilePeers, AFlooderThatNeverReadsIsClosedWhileAReadingPhoneKeepsWorking)
{
    // As in the program: every identification sends the four overlay states
    // to every phone, so each MsgClientInfo makes the server queue four frames.
    beforeEvent_ = [this](SessionId, NetEventType type) {
        if (type != NET_CLIENT_IDENTIFIED) return;
        for (const char* name : {msg::MsgDrawingBoardState, msg::MsgBrushState, msg::MsgSpotState, msg::MsgGlassState}) {
            Json::Value state;
            state["state"] = 0;
            server_->sendMessage(name, state, nullptr, 0, kAllSessions);
        }
    };
    auto reader = connectPhone();
    const SessionId readerId = identify(*reader, "reader", false);
    ASSERT_NE(readerId, 0);
    // The reading phone keeps up (it only walks the frames) until the marker.
    auto sawMarker = std::async(std::launch::async, [fd = reader->fd()] {
        std::vector<char> body;
        for (;;) {
            std::uint8_t head[4];
            if (recvAll(4, fd, head) != 4) return false;
            const std::uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t(head[3]) << 24;
            body.resize(length);
            if (length && recvAll(length, fd, body.data()) != static_cast<int>(length)) return false;
            if (std::string_view(body.data(), body.size()).find("floodOver") != std::string_view::npos) return true;
        }
    });
    // Whatever fails below, the reading phone stops reading before its reader is waited for.
    struct StopReading {
        int fd;
        ~StopReading() { ::shutdown(fd, SHUT_RDWR); }
    } stopReading{reader->fd()};

    NonReader flooder(server_->bindAddress(), server_->port());
    ASSERT_TRUE(flooder.connected());
    const std::string one = frameBytes(msg::MsgClientInfo, clientInfo("flooder", false));
    std::string flood;
    for (int i = 0; i < 50000; ++i) flood += one;  // about 6 MB, 200,000 frames queued for it
    flooder.sendInBackground(std::move(flood));

    ASSERT_TRUE(waitForEvents(NET_CLIENT_IDENTIFIED, 2));
    SessionId flooderId = 0;
    for (const auto& e : events(NET_CLIENT_IDENTIFIED))
        if (e.session != readerId) flooderId = e.session;
    std::size_t most = 0;
    const bool gone = eventually([&] {
        most = std::max(most, server_->queuedBytes(flooderId));
        const auto departed = events(NET_CLIENT_GONE);
        return std::any_of(departed.begin(), departed.end(), [&](const auto& e) { return e.session == flooderId; });
    });
    ASSERT_TRUE(gone) << "the flooder is still served, " << server_->queuedBytes(flooderId) << " bytes queued";
    EXPECT_LE(most, kQueueLimit + 1024);
    EXPECT_TRUE(logged("does not read"));

    Json::Value marker;
    marker["floodOver"] = true;
    server_->sendMessage(msg::MsgMediaPlayInfo, marker, nullptr, 0, kAllSessions);
    ASSERT_EQ(sawMarker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(sawMarker.get()) << "the reading phone was served throughout";
    const auto departed = events(NET_CLIENT_GONE);
    EXPECT_TRUE(std::none_of(departed.begin(), departed.end(), [&](const auto& e) { return e.session == readerId; }));
}

// The system refusing a thread (out of memory or threads) closes that one
// connection; the listener goes on serving the next phone.
TEST_F(HostilePeers, ASessionWhoseThreadsCannotStartIsClosedAndTheListenerGoesOn)
{
    std::atomic<int> starts{0}, refuseStart{0};
    bedrock::setThreadStarter([&](std::function<void()> body) {
        if (++starts == refuseStart) throw std::system_error(EAGAIN, std::generic_category(), "thread");
        return std::thread(std::move(body));
    });
    for (int refused : {1, 2}) {  // the receiving thread; the sending one after the receiving one ran
        SCOPED_TRACE(refused);
        starts = 0;
        refuseStart = refused;
        log_.clear();
        PhoneClient phone(server_->bindAddress(), server_->port());
        ASSERT_TRUE(phone.connected());
        EXPECT_EQ(phone.nextMessage().className, "") << "closed without being served";
        EXPECT_TRUE(eventually([&] { return logged("cannot start"); }));
        refuseStart = 0;
        auto next = connectPhone();
        EXPECT_NE(identify(*next, "next", false), 0);
    }
    EXPECT_EQ(log_.count("listenThread returned"), 0);
}

// Connections that never identify cost little each, and no more of them are
// kept than the cap. They cannot lock a phone out: at the cap the oldest of
// them makes room for it. Once they leave, threads, descriptors and memory
// are back where they were.
TEST_F(HostilePeers, ACrowdOfIdleConnectionsIsCappedAndLeavesNothingBehind)
{
    const ProcessUse before;
    const std::size_t cap = TcpServerOptions{}.maxSessions;
    std::vector<std::unique_ptr<PhoneClient>> crowd;
    for (std::size_t i = 0; i < cap; ++i) {
        crowd.push_back(connectPhone());
        ASSERT_FALSE(HasFailure()) << "connection " << i;
    }
    const ProcessUse crowded;
    if (kResidentMemoryMeans)
        EXPECT_LT((crowded.rssKb - before.rssKb) / static_cast<long>(cap), 128) << "kB per idle connection";

    auto teacher = connectPhone();
    ASSERT_FALSE(HasFailure()) << "served although the cap is reached";
    EXPECT_NE(identify(*teacher, "teacher", true), 0);
    EXPECT_TRUE(server_->hasAdmin()) << "the phone takes control";
    EXPECT_TRUE(crowd.front()->drainUntilClosed()) << "the oldest idle connection made room";
    EXPECT_TRUE(logged("closing the oldest unidentified connection"));
    ASSERT_TRUE(waitForEvents(NET_CLIENT_GONE, 1));
    EXPECT_EQ(events(NET_CLIENT_GONE).size(), 1u) << "only one made room";

    auto second = connectPhone();  // the next oldest idle one goes
    EXPECT_TRUE(crowd[1]->drainUntilClosed());
    EXPECT_NE(identify(*second, "pupil", false), 0);

    crowd.clear();
    teacher.reset();
    second.reset();
    ASSERT_TRUE(waitForEvents(NET_CLIENT_GONE, cap + 2));
    EXPECT_TRUE(eventually([&] { return ProcessUse().threads == before.threads; }));
    EXPECT_TRUE(eventually([&] { return ProcessUse().descriptors == before.descriptors; }));
    if (kResidentMemoryMeans) EXPECT_LT(ProcessUse().rssKb - before.rssKb, 16 * 1024);
}

class SmallSessionCap : public HostilePeers {
protected:
    void adjust(TcpServerOptions& options) override { options.maxSessions = 3; }
};

// At the cap, identified phones are never closed to make room, however old:
// the oldest connection without an id goes, and a newcomer is turned away
// only when every session has identified.
TEST_F(SmallSessionCap, OnlyUnidentifiedConnectionsMakeRoomAndTheOldestGoesFirst)
{
    auto pupil = connectPhone();
    ASSERT_NE(identify(*pupil, "pupil", false), 0);
    auto idleOld = connectPhone();
    auto idleNew = connectPhone();
    auto nameless = connectPhone();  // an empty id leaves it unidentified
    nameless->send(msg::MsgClientInfo, clientInfo("", false));

    EXPECT_TRUE(idleOld->drainUntilClosed()) << "the oldest without an id, not the older pupil";
    auto teacher = connectPhone();
    EXPECT_TRUE(idleNew->drainUntilClosed());
    EXPECT_NE(identify(*teacher, "teacher", true), 0);
    auto third = connectPhone();
    EXPECT_TRUE(nameless->drainUntilClosed());
    EXPECT_NE(identify(*third, "third", false), 0);

    log_.clear();
    PhoneClient refused(server_->bindAddress(), server_->port());
    ASSERT_TRUE(refused.connected());
    EXPECT_EQ(refused.nextMessage().className, "") << "every session has identified: closed at once";
    EXPECT_TRUE(logged("too many connections (3): 127.0.0.2 closed"));
    EXPECT_TRUE(server_->hasAdmin());
    for (PhoneClient* stays : {pupil.get(), teacher.get(), third.get()})
        EXPECT_FALSE(stays->drainUntilClosed(500)) << "identified phones stay";
    ASSERT_TRUE(waitForEvents(NET_CLIENT_GONE, 3));
    EXPECT_EQ(events(NET_CLIENT_GONE).size(), 3u);
}

// A frame of several megabytes (dropped for its envelope) is read into a
// buffer of its size, which does not stay with the connection afterwards.
TEST_F(HostilePeers, MemoryOfALargeFrameIsGivenBackAfterIt)
{
    if (!kResidentMemoryMeans) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory";
    auto resident = [](const ProcessUse& use) { return use.rssKb; };
    const ProcessUse before;
    const std::string large = le32(12 << 20) + le32(2) + "{}" + std::string((12 << 20) - 6, 'x');
    std::vector<std::unique_ptr<PhoneClient>> phones;
    for (int i = 0; i < 8; ++i) {
        phones.push_back(connectPhone());
        phones.back()->sendRaw(large);
        phones.back()->send(msg::MsgMediaPlayInfo, Json::Value());  // read after the large one
    }
    ASSERT_TRUE(eventually([&] { return static_cast<int>(events(NET_MESSAGE).size()) == 8; }));
    EXPECT_LT(resident(ProcessUse()) - resident(before), 24 * 1024) << "kB kept after 8 frames of 12 MB";
    // One after the other, each on a connection of its own: the allocator has
    // seen large blocks come and go by then.
    for (int i = 0; i < 8; ++i) {
        phones.push_back(connectPhone());
        phones.back()->sendRaw(large);
        phones.back()->send(msg::MsgMediaPlayInfo, Json::Value());
        ASSERT_TRUE(eventually([&] { return static_cast<int>(events(NET_MESSAGE).size()) == 9 + i; }));
    }
    EXPECT_LT(resident(ProcessUse()) - resident(before), 24 * 1024) << "kB kept after 8 more, one by one";
    EXPECT_EQ(events(NET_CLIENT_GONE).size(), 0u) << "a dropped envelope keeps the connection";
}

}  // namespace
