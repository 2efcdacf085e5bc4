// Discovery on loopback: which datagrams are answered, what the answer holds
// and where it comes from; and the datagram sender's view of descriptors.
#include "ServerFixture.h"
#include "net/Discovery.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>

namespace {

class Asker {
public:
    Asker()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ::inet_addr("127.0.0.2");
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Asker() { ::close(fd_); }

    void ask(const std::string& text, std::uint16_t port, const char* to = "127.0.0.2")
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ::inet_addr(to);
        a.sin_port = htons(port);
        ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    // One reply within ms (empty on time-out), and where it came from.
    std::string reply(int ms, sockaddr_in* from = nullptr)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return {};
        char buf[4096];
        sockaddr_in src{};
        socklen_t len = sizeof src;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len);
        if (from) *from = src;
        return n > 0 ? std::string(buf, n) : std::string();
    }

    int fd() const { return fd_; }

private:
    int fd_;
};

// Asks text and then "hello": the server answers in order, so the first reply
// is the one for text when it gets any; nothing left over means it got none.
bool answered(Asker& asker, const std::string& text, std::uint16_t port)
{
    asker.ask(text, port);
    asker.ask("hello", port);
    EXPECT_FALSE(asker.reply(5000).empty());
    return !asker.reply(300).empty();
}

}  // namespace

TEST_F(ServerFixture, HelloIsAnsweredWithServerInfoFromTheBoundAddress)
{
    Asker asker;
    asker.ask("hello", server_->discoveryPort());
    sockaddr_in from{};
    const std::string reply = asker.reply(5000, &from);
    ASSERT_GE(reply.size(), 8u);
    std::uint32_t totalLen;
    std::memcpy(&totalLen, reply.data(), 4);
    EXPECT_EQ(totalLen, reply.size() - 4);
    EXPECT_EQ(bedrock::ip2string(from.sin_addr.s_addr), "127.0.0.2");
    EXPECT_EQ(ntohs(from.sin_port), server_->discoveryPort());

    PeerMessage m;
    ASSERT_EQ(parseEnvelope(reply.data() + 8, reply.data() + reply.size(), m), EnvelopeResult::Ok);
    EXPECT_EQ(m.className, msg::MsgServerInfo);
    EXPECT_EQ(m.inner["httpUrl"].asString(), "http://127.0.0.2:27272/");
    EXPECT_EQ(m.inner["dataLength"].asInt(), 0);
}

TEST_F(ServerFixture, WhichDatagramsAreAnswered)
{
    struct Case {
        std::string text;
        bool answered;
    };
    const Case cases[] = {
        {"hello", true},
        {std::string("hello\0more", 10), true},
        {"HELLO", false},
        {"hello!", false},
        {"hell", false},
        {std::string(2048, 'x'), false},
    };
    Asker asker;
    for (const Case& c : cases)
        EXPECT_EQ(answered(asker, c.text, server_->discoveryPort()), c.answered) << c.text.substr(0, 12);
}

TEST_F(ServerFixture, NoAnswerWhileAPhoneControlsOrToAnotherAddress)
{
    Asker asker;
    {
        auto phone = connectPhone();
        identify(*phone, "a", true);
        asker.ask("hello", server_->discoveryPort());
        phone->close();
        ASSERT_TRUE(eventually([&] { return !server_->hasAdmin(); }));
    }
    // The controller has left: a new hello gets the only reply.
    asker.ask("hello", server_->discoveryPort());
    EXPECT_FALSE(asker.reply(5000).empty());
    EXPECT_TRUE(asker.reply(300).empty());

    // The socket listens on every address but answers for the bound one only.
    asker.ask("hello", server_->discoveryPort(), "127.0.0.1");
    asker.ask("hello", server_->discoveryPort());
    EXPECT_FALSE(asker.reply(5000).empty());
    EXPECT_TRUE(asker.reply(300).empty());
}

TEST(Discovery, AddressedToTable)
{
    const DiscoveryTarget target{::inet_addr("192.168.1.5"), ::inet_addr("192.168.1.255"), 2};
    const DiscoveryTarget noBroadcast{::inet_addr("192.168.1.5"), 0, 2};
    struct Case {
        const DiscoveryTarget* target;
        const char* destination;
        int ifIndex;
        bool expected;
    };
    const Case cases[] = {
        {&target, "192.168.1.5", 2, true},
        {&target, "192.168.1.5", 3, true},       // our address, whichever way it came
        {&target, "192.168.1.255", 2, true},
        {&target, "255.255.255.255", 2, true},
        {&target, "255.255.255.255", 3, false},  // a broadcast on another network
        {&target, "192.168.1.6", 2, false},
        {&target, "10.0.0.255", 2, false},
        {&noBroadcast, "0.0.0.0", 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAddressedTo(*c.target, ::inet_addr(c.destination), c.ifIndex), c.expected)
            << c.destination << " on " << c.ifIndex;
}

TEST(Discovery, UdpSendToRefusesOnlyAnInvalidDescriptor)
{
    Asker receiver;
    sockaddr_in to{};
    socklen_t len = sizeof to;
    ::getsockname(receiver.fd(), reinterpret_cast<sockaddr*>(&to), &len);
    EXPECT_EQ(udpSendTo("x", -1, 1, to), -1);

    // Descriptor 0 is an ordinary descriptor on Linux.
    const int savedStdin = ::dup(0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(::dup2(sender, 0), 0);
    EXPECT_EQ(udpSendTo("zero", 0, 4, to), 4);
    EXPECT_EQ(receiver.reply(5000), "zero");
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(sender);
}
