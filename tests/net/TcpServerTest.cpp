// The peer server on loopback: first frame, heartbeats, departures, sends to
// all, disconnectAll, the control rule, the NAT check, the queue cap and the
// order of shutdown.
#include "ServerFixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <future>

namespace {

std::uint32_t ip(const char* dotted) { return ::inet_addr(dotted); }

int highestDescriptor()
{
    int highest = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(d);
    return highest;
}

}  // namespace

TEST(BindAddress, ChoiceTable)
{
    const std::vector<std::uint32_t> two = {ip("192.168.1.5"), ip("10.0.0.7")};
    const std::vector<std::uint32_t> one = {ip("192.168.1.5")};
    struct Case {
        const std::vector<std::uint32_t>* local;
        const char* requested;
        const char* expected;
    };
    const Case cases[] = {
        {&two, "10.0.0.7", "10.0.0.7"},
        {&two, "0.0.0.0", "192.168.1.5"},
        {&two, "172.16.0.1", "192.168.1.5"},
        {&two, "255.255.255.255", "192.168.1.5"},  // unparsable setting
        {&one, "10.0.0.7", "192.168.1.5"},
        {&one, "192.168.1.5", "192.168.1.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bedrock::ip2string(chooseBindAddress(*c.local, ip(c.requested))), c.expected)
            << c.requested;
    EXPECT_EQ(chooseBindAddress({}, ip("10.0.0.7")), 0u);
}

TEST(FtpUrlHost, Table)
{
    struct Case {
        const char* url;
        const char* host;
    };
    const Case cases[] = {
        {"ftp://u:p@192.168.1.9:2121/", "192.168.1.9"},
        {"ftp://u:p@192.168.1.9", "192.168.1.9"},  // last colon before the at sign
        {"@host:1", ""},                           // at sign first
        {"ftp://nohost/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ftpUrlHost(c.url), c.host) << c.url;
}

TEST_F(ServerFixture, ServerInfoFirstThenHeartbeatsToASilentPhone)
{
    PhoneClient phone(server_->bindAddress(), server_->port());
    PeerMessage m;
    ASSERT_EQ(phone.next(m), FrameReader::Result::Message);
    EXPECT_EQ(m.className, msg::MsgServerInfo);
    const Json::Value& info = m.inner;
    EXPECT_EQ(info["serverId"].asInt64(), server_->serverId());
    EXPECT_EQ(info["name"].asString(), "教室 PC");
    EXPECT_EQ(info["platform"].asString(), "pc");
    EXPECT_EQ(info["screenWidth"].asInt(), 1280);
    EXPECT_EQ(info["screenHeight"].asInt(), 800);
    EXPECT_TRUE(info["useable"].asBool());
    EXPECT_EQ(info["versionCode"].asInt(), 20161207);
    EXPECT_EQ(info["versionName"].asString(), "3.2.2");
    EXPECT_EQ(info["ftpUrl"].asString(), "ftp://ftpd:brakimol@127.0.0.2:17171/");
    EXPECT_EQ(info["httpUrl"].asString(), "http://127.0.0.2:27272/");
    EXPECT_EQ(info["maxClients"].asInt(), 3);
    EXPECT_EQ(info["dataLength"].asInt(), 0);

    for (int i = 0; i < 2; ++i) {
        auto r = phone.next(m);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, FrameReader::Result::Heartbeat);
    }
    EXPECT_TRUE(events(NET_CLIENT_GONE).empty());
    for (const std::string& line : log_.lines())
        EXPECT_EQ(line.find("brakimol"), std::string::npos) << line;
}

TEST_F(ServerFixture, MessagesReachTheCallbackWithTheirPayload)
{
    auto phone = connectPhone();
    Json::Value inner;
    inner["action"] = 1;
    auto frame = buildFrame(msg::MsgVoiceData, inner, "abc", 3);
    phone->sendRaw(std::string(reinterpret_cast<const char*>(frame->getBuffer()), frame->getLen()));
    ASSERT_TRUE(waitForEvents(NET_MESSAGE, 1));
    const RecordedEvent e = events(NET_MESSAGE).front();
    EXPECT_EQ(e.className, msg::MsgVoiceData);
    EXPECT_EQ(e.inner["action"].asInt(), 1);
    EXPECT_EQ(e.payload, "abc");
}

TEST_F(ServerFixture, OneGoneEventPerClosedPhone)
{
    auto a = connectPhone();
    auto b = connectPhone();
    const SessionId idA = identify(*a, "a", false);
    const SessionId idB = identify(*b, "b", false);
    ASSERT_NE(idA, idB);

    a->close();
    ASSERT_TRUE(waitForEvents(NET_CLIENT_GONE, 1));
    ASSERT_TRUE(eventually([&] {
        std::vector<std::uint32_t> ips;
        return server_->getClientIps(ips) == 1;
    }));
    const auto gone = events(NET_CLIENT_GONE);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].session, idA);
    EXPECT_EQ(log_.count("127.0.0.2 recvThread returned"), 1);
    EXPECT_EQ(log_.count("127.0.0.2 sendThread returned"), 1);

    // b is untouched and still hears from the server.
    server_->sendMessage(msg::MsgSpotState, Json::Value(), nullptr, 0, idB);
    EXPECT_EQ(b->nextMessage().className, msg::MsgSpotState);
}

TEST_F(ServerFixture, SendToAllSkipsClosedSessionsAndAGoneTargetGetsNothing)
{
    auto a = connectPhone();
    auto b = connectPhone();
    auto c = connectPhone();
    const SessionId idC = identify(*c, "c", false);
    c->sendRaw(std::string("\x03\x00\x00\x00", 4));  // closes c's session
    ASSERT_TRUE(log_.waitFor("127.0.0.2 recvThread returned"));

    Json::Value state;
    state["state"] = 1;
    server_->sendMessage(msg::MsgSpotState, state, nullptr, 0, kAllSessions);
    EXPECT_EQ(a->nextMessage().className, msg::MsgSpotState);
    EXPECT_EQ(b->nextMessage().className, msg::MsgSpotState);
    const auto seenByC = c->drainUntilClosed();
    ASSERT_TRUE(seenByC.has_value());
    EXPECT_EQ(std::count(seenByC->begin(), seenByC->end(), msg::MsgSpotState), 0);

    // Once removed, its id addresses nobody, even if the system reuses its descriptor.
    ASSERT_TRUE(waitForEvents(NET_CLIENT_GONE, 1));
    auto d = connectPhone();
    server_->sendMessage(msg::MsgGlassState, state, nullptr, 0, idC);
    server_->sendMessage(msg::MsgSpotState, state, nullptr, 0, kAllSessions);
    EXPECT_EQ(d->nextMessage().className, msg::MsgSpotState);
}

TEST_F(ServerFixture, DisconnectAllRemovesEveryoneAndReportsUnusableForEightSeconds)
{
    auto a = connectPhone();
    auto b = connectPhone();
    identify(*a, "a", true);
    identify(*b, "b", false);

    server_->disconnectAll();
    EXPECT_FALSE(server_->hasIdentifiedClient());
    EXPECT_EQ(events(NET_CLIENT_GONE).size(), 2u);
    Json::Value info;
    server_->fillServerInfo(info);
    EXPECT_FALSE(info["useable"].asBool());

    // A new phone is accepted meanwhile and told the PC is not usable.
    auto c = std::make_unique<PhoneClient>(server_->bindAddress(), server_->port());
    EXPECT_FALSE(c->nextMessage().inner["useable"].asBool());

    clock_ += 8001;
    EXPECT_TRUE(eventually([&] {
        Json::Value now;
        server_->fillServerInfo(now);
        return now["useable"].asBool();
    }));
}

TEST_F(ServerFixture, DisconnectAllWaitsOnlyForThePhonesItClosed)
{
    // The first departure is held until a second phone has identified, so
    // that phone comes while disconnectAll still waits.
    std::promise<void> departing, secondIn;
    std::shared_future<void> secondInDone = secondIn.get_future().share();
    std::atomic<bool> first{true};
    beforeEvent_ = [&](SessionId, NetEventType type) {
        if (type != NET_CLIENT_GONE || !first.exchange(false)) return;
        departing.set_value();
        secondInDone.wait();
    };
    auto a = connectPhone();
    identify(*a, "a", false);

    auto done = std::async(std::launch::async, [this] { server_->disconnectAll(); });
    departing.get_future().wait();
    auto b = connectPhone();
    const SessionId idB = identify(*b, "b", false);
    secondIn.set_value();

    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "disconnectAll waited for a phone that came after it";
    EXPECT_TRUE(server_->isIdentified(idB));
    b->close();  // lets a call that still waits return
    done.wait();
    // The hook refers to this test's locals: its last call must be over.
    EXPECT_TRUE(waitForEvents(NET_CLIENT_GONE, 2));
}

TEST_F(ServerFixture, ControlRule)
{
    auto a = connectPhone();
    auto b = connectPhone();

    // No "admin": the phone controls when nobody else does.
    const SessionId idA = identify(*a, "a", std::nullopt);
    EXPECT_TRUE(server_->isAdmin(idA));
    EXPECT_TRUE(server_->hasAdmin());
    Json::Value info;
    server_->fillServerInfo(info);
    EXPECT_FALSE(info["useable"].asBool());

    // A phone that does not claim control stays and is reported identified.
    const SessionId idB = identify(*b, "b", false);
    EXPECT_NE(idB, 0);
    EXPECT_FALSE(server_->isAdmin(idB));
    EXPECT_TRUE(server_->isIdentified(idB));

    // Claiming control now closes it without a reply or an event; a keeps control.
    const std::size_t identified = events(NET_CLIENT_IDENTIFIED).size();
    b->send(msg::MsgClientInfo, clientInfo("b", true));
    EXPECT_TRUE(b->drainUntilClosed() == std::vector<std::string>{});
    EXPECT_EQ(events(NET_CLIENT_IDENTIFIED).size(), identified);
    EXPECT_TRUE(server_->isAdmin(idA));
    ASSERT_TRUE(waitForEvents(NET_CLIENT_GONE, 1));
    EXPECT_EQ(events(NET_CLIENT_GONE).back().session, idB);

    // The controlling phone repeating its claim finds itself and is closed.
    a->send(msg::MsgClientInfo, clientInfo("a", true));
    EXPECT_TRUE(a->drainUntilClosed() == std::vector<std::string>{});
}

TEST_F(ServerFixture, ControllingPhoneRepeatingWithoutClaimIsAnnouncedAgain)
{
    auto a = connectPhone();
    const SessionId idA = identify(*a, "a", true);
    EXPECT_EQ(identify(*a, "a", false), idA);
    EXPECT_TRUE(server_->isAdmin(idA));
    EXPECT_EQ(events(NET_CLIENT_IDENTIFIED).size(), 2u);
}

TEST_F(ServerFixture, AClaimMadeBeforeTheIdCannotMakeASecondController)
{
    auto early = connectPhone();
    auto a = connectPhone();
    // Claims control with no id: flagged, but nobody controls yet, and the
    // phone is announced without counting as identified.
    const SessionId idEarly = identify(*early, nullptr, true);
    EXPECT_FALSE(server_->hasAdmin());
    EXPECT_FALSE(server_->isIdentified(idEarly));
    const SessionId idA = identify(*a, "a", true);
    EXPECT_TRUE(server_->isAdmin(idA));

    // Now it brings an id without claiming again: it would control too.
    early->send(msg::MsgClientInfo, clientInfo("early", false));
    EXPECT_TRUE(early->drainUntilClosed() == std::vector<std::string>{});
    EXPECT_TRUE(server_->isAdmin(idA));
    std::vector<std::uint32_t> ips;
    EXPECT_TRUE(eventually([&] { return server_->getClientIps(ips) == 1; }));
}

TEST_F(ServerFixture, ClientInfoWithWrongTypesIsDroppedAndTheSessionStays)
{
    auto a = connectPhone();
    Json::Value bad;
    bad["mac"] = Json::Value(Json::arrayValue);
    a->send(msg::MsgClientInfo, bad);
    const SessionId id = identify(*a, "a", false);  // the connection still works
    EXPECT_NE(id, 0);
    EXPECT_EQ(events(NET_CLIENT_IDENTIFIED).size(), 1u);
    EXPECT_TRUE(events(NET_MESSAGE).empty());
}

TEST_F(ServerFixture, NatCheck)
{
    struct Case {
        const char* ftpUrl;
        bool nat;
    };
    const Case cases[] = {
        {"ftp://u:p@127.0.0.2:2121/", false},
        {"ftp://u:p@192.168.43.1:2121/", true},
    };
    for (const Case& c : cases) {
        log_.clear();
        auto phone = connectPhone();
        phone->send(msg::MsgClientInfo, clientInfo("n", false, c.ftpUrl));
        const PeerMessage m = phone->nextMessage(c.nat ? 5000 : 1500);
        ASSERT_TRUE(log_.waitFor(std::string("127.0.0.2 ftp ip: ") + ftpUrlHost(c.ftpUrl) +
                                 ", peer ip: 127.0.0.2"));
        EXPECT_EQ(log_.count("127.0.0.2 CLIENT IN NAT!!!"), c.nat ? 1 : 0) << c.ftpUrl;
        if (c.nat) {
            EXPECT_EQ(m.className, msg::MsgCapabilities);
            EXPECT_FALSE(m.inner["clientFtpSupported"].asBool());
            EXPECT_EQ(m.inner["what"].asInt(), 0);
        } else {
            EXPECT_NE(m.className, msg::MsgCapabilities);
        }
    }
}

TEST_F(ServerFixture, ABurstLeavesAtTheSpeedOfTheSocketAndInOrder)
{
    auto phone = connectPhone();
    const SessionId id = identify(*phone, "a", false);
    constexpr int kBurst = 3000;
    for (int i = 0; i < kBurst; ++i) {
        Json::Value v;
        v["seq"] = i;
        server_->sendMessage(msg::MsgMediaPlayInfo, v, nullptr, 0, id);
    }
    // Sent a frame per 200 ms pass, this would take minutes.
    for (int i = 0; i < kBurst; ++i) {
        const PeerMessage m = phone->nextMessage(2000);
        ASSERT_EQ(m.className, msg::MsgMediaPlayInfo) << i;
        ASSERT_EQ(m.inner["seq"].asInt(), i);
    }
}

TEST_F(ServerFixture, APhoneThatStopsReadingLosesLiveDataUntilAKeyFrameButNothingElse)
{
    auto phone = connectPhone();
    const SessionId id = identify(*phone, "a", false);
    const std::string packet(64 * 1024, 'v');
    constexpr int kFrames = 400;  // far beyond the socket buffers and the cap
    for (int i = 0; i < kFrames; ++i) {
        Json::Value v;
        v["keyFrame"] = i % 50 == 0;
        v["seq"] = i;
        server_->sendMessage(msg::MsgLiveData, v, packet.data(), packet.size(), id);
        if (i % 100 == 99) {
            Json::Value s;
            s["seq"] = i;
            server_->sendMessage(msg::MsgMediaRecordState, s, nullptr, 0, id);
        }
        ASSERT_LE(server_->queuedBytes(id), kQueueCap + packet.size() + 1024);
    }

    Json::Value end;
    end["end"] = true;
    server_->sendMessage(msg::MsgMediaRecordState, end, nullptr, 0, id);

    std::vector<int> live;
    std::vector<bool> key;
    int states = 0;
    for (;;) {
        const PeerMessage m = phone->nextMessage(20000);
        ASSERT_FALSE(m.className.empty());
        if (m.className == msg::MsgMediaRecordState && m.inner["end"].asBool()) break;
        if (m.className == msg::MsgMediaRecordState) ++states;
        if (m.className != msg::MsgLiveData) continue;
        live.push_back(m.inner["seq"].asInt());
        key.push_back(m.inner["keyFrame"].asBool());
        EXPECT_EQ(m.payloadLen, packet.size());
    }
    EXPECT_EQ(states, kFrames / 100);
    ASSERT_FALSE(live.empty());
    EXPECT_LT(live.size(), static_cast<std::size_t>(kFrames));
    for (std::size_t i = 1; i < live.size(); ++i) {
        ASSERT_GT(live[i], live[i - 1]);
        if (live[i] != live[i - 1] + 1) {
            EXPECT_TRUE(key[i]) << "after a gap comes seq " << live[i];
        }
    }
}

TEST_F(ServerFixture, ShutdownJoinsInOrderAndReportsNobodyGone)
{
    auto a = connectPhone();
    identify(*a, "a", true);
    log_.clear();
    server_.reset();
    const auto lines = log_.lines();
    const auto at = [&](const char* text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    EXPECT_LT(at("tcpListenThread..."), at("onlineTestThread..."));
    EXPECT_LT(at("onlineTestThread..."), at("udpThread..."));
    EXPECT_LT(at("udpThread..."), static_cast<long>(lines.size()));
    EXPECT_TRUE(events(NET_CLIENT_GONE).empty());
}

TEST_F(ServerFixture, AcceptingGoesOnAfterTheProcessRanOutOfDescriptors)
{
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // Every descriptor below a tight limit taken, then one freed for the
    // phone's socket: the server's accept fails with EMFILE meanwhile.
    rlimit tight = saved;
    tight.rlim_cur = highestDescriptor() + 4;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    ::close(fillers.back());
    fillers.pop_back();
    PhoneClient phone(server_->bindAddress(), server_->port());
    ASSERT_TRUE(phone.connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : fillers) ::close(fd);

    EXPECT_EQ(phone.nextMessage().className, msg::MsgServerInfo);
    auto later = connectPhone();
    EXPECT_EQ(log_.count("listenThread returned"), 0);
}
