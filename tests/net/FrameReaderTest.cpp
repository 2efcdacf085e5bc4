// The frame reader against raw bytes from a socket pair: what it hands on,
// what closes the connection, what only drops one message, and the log lines.
#include "LogCapture.h"
#include "net/PeerFrame.h"
#include "net/SocketIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Result = FrameReader::Result;

std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// A frame around an envelope text given as is (it need not be valid).
std::string rawFrame(const std::string& envelope, const std::string& payload = {})
{
    return le32(4 + envelope.size() + payload.size()) + le32(envelope.size()) + envelope + payload;
}

std::string goodFrame(const char* className = "C")
{
    auto f = buildFrame(className, Json::Value(), "xy", 2);
    return std::string(reinterpret_cast<const char*>(f->getBuffer()), f->getLen());
}

struct Outcome {
    std::vector<Result> results;
    std::vector<std::string> classNames;
};

// Writes bytes into one end of a socket pair, closes it, and reads the other
// end until the reader gives up.
Outcome readAll(const std::string& bytes)
{
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::thread writer([&] {
        sendAll(bytes.size(), fds[1], bytes.data());
        ::shutdown(fds[1], SHUT_WR);
    });
    Outcome out;
    FrameReader reader(fds[0], "10.1.2.3");
    PeerMessage m;
    for (;;) {
        Result r = reader.readFrame(m);
        out.results.push_back(r);
        if (r == Result::Message) out.classNames.push_back(m.className);
        if (r == Result::Closed) break;
    }
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return out;
}

}  // namespace

TEST(FrameReader, RawFrameTable)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Result> results;
        std::vector<std::string> log;
    };
    const std::string hb = le32(0);
    const std::string eof = "10.1.2.3 TcpRecv(totalLen 4): 0, err: 0";
    const std::vector<Case> cases = {
        {"heartbeat then a message", hb + goodFrame(), {Result::Heartbeat, Result::Message, Result::Closed}, {eof}},
        {"totalLen 3", le32(3) + "abc", {Result::Closed}, {"10.1.2.3 totalLen: 3 is invalid"}},
        {"totalLen -1", le32(0xFFFFFFFF), {Result::Closed}, {"10.1.2.3 totalLen: -1 is invalid"}},
        {"totalLen 2^24", le32(16777216), {Result::Closed}, {"10.1.2.3 totalLen: 16777216 is invalid"}},
        {"jsonLen beyond the frame", le32(10) + le32(7) + "abcdef", {Result::Closed},
         {"10.1.2.3 totalLen: 10 is invalid"}},
        {"envelope without className", rawFrame(R"({"msgJson":"{}"})") + goodFrame("next"),
         {Result::Dropped, Result::Message, Result::Closed}, {"10.1.2.3 parse buffer failed!!!!!", eof}},
        {"msgJson not an object", rawFrame(R"({"className":"C","msgJson":"[1,2]"})") + goodFrame("next"),
         {Result::Dropped, Result::Message, Result::Closed}, {"10.1.2.3 parse buffer failed!!!!!", eof}},
        {"msgJson missing", rawFrame(R"({"className":"C"})"), {Result::Dropped, Result::Closed},
         {"10.1.2.3 parse buffer failed!!!!!", eof}},
        {"envelope not JSON", rawFrame(R"({"className":)"), {Result::Closed}, {"10.1.2.3 select < 0"}},
        {"comments and trailing text are accepted",
         rawFrame("/* c */ {\"className\":\"C\",\"msgJson\":\"{}\"} trailing"),
         {Result::Message, Result::Closed}, {eof}},
        {"closed inside the length", std::string("\x05\x00", 2), {Result::Closed}, {eof}},
        {"closed inside the body", le32(20) + "abc", {Result::Closed},
         {"10.1.2.3 TcpRecv(json & data : 20): 0, err: 0"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Outcome out = readAll(c.bytes);
        EXPECT_EQ(out.results, c.results) << c.name;
        EXPECT_EQ(log.lines(), c.log) << c.name;
    }
}

TEST(FrameReader, HandsOnClassInnerAndPayloadOfTheLargestFrame)
{
    LogCapture log;
    Json::Value inner;
    inner["action"] = 2;
    // The largest totalLen allowed: 2^24 - 1.
    // "dataLength" grows the envelope with the payload: size it from a first try.
    std::string payload(16777215 - 100, '\x5a');
    auto big = buildFrame("com.vantorel.qv.msg.MsgFile", inner, payload.data(), payload.size());
    payload.resize(payload.size() - (big->getLen() - (16777215 + 4)));
    big = buildFrame("com.vantorel.qv.msg.MsgFile", inner, payload.data(), payload.size());
    ASSERT_EQ(big->getLen(), 16777215u + 4u);

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread writer([&] { sendAll(big->getLen(), fds[1], big->getBuffer()); });
    FrameReader reader(fds[0], "p");
    PeerMessage m;
    ASSERT_EQ(reader.readFrame(m), Result::Message);
    writer.join();
    EXPECT_EQ(m.className, "com.vantorel.qv.msg.MsgFile");
    EXPECT_EQ(m.inner["action"].asInt(), 2);
    EXPECT_EQ(m.inner["dataLength"].asUInt64(), payload.size());
    ASSERT_EQ(m.payloadLen, payload.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload), m.payloadLen), payload);
    EXPECT_TRUE(log.lines().empty());
    ::close(fds[0]);
    ::close(fds[1]);
}

// The buffer follows the frames: small for small frames, as large as a large
// frame while its message is used, and given back when the next is awaited.
TEST(FrameReader, ReceiveBufferFollowsTheFrameAndShrinksAfterALargeOne)
{
    const std::string large(2 << 20, 'p');
    auto big = buildFrame("C", Json::Value(), large.data(), large.size());
    const std::string bytes = goodFrame() + std::string(reinterpret_cast<const char*>(big->getBuffer()), big->getLen());
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread writer([&] {
        sendAll(bytes.size(), fds[1], bytes.data());
        ::shutdown(fds[1], SHUT_WR);
    });
    LogCapture log;
    FrameReader reader(fds[0], "p");
    PeerMessage m;
    ASSERT_EQ(reader.readFrame(m), Result::Message);
    EXPECT_LT(reader.bufferSize(), 1024u) << "a small frame needs a small buffer";
    ASSERT_EQ(reader.readFrame(m), Result::Message);
    EXPECT_EQ(m.payloadLen, large.size());
    EXPECT_GE(reader.bufferSize(), large.size());
    EXPECT_EQ(reader.readFrame(m), Result::Closed);
    EXPECT_EQ(reader.bufferSize(), 0u) << "given back before waiting for the next frame";
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

// A header announcing a large frame costs what has arrived of it, not what it
// announces: a crowd of such headers that never send the rest must not hold
// megabytes each. The peer here sends part of the frame, then hangs up; the
// reader's buffer is looked at after it gave up.
TEST(FrameReader, AStalledLargeFrameHoldsLittleMoreThanWhatArrived)
{
    struct Case {
        std::int32_t announced;
        std::size_t sent;  // body bytes that came before the peer stopped
    };
    const Case cases[] = {
        {16777215, 10},
        {16777215, 100000},
        {16777215, 3 << 20},
        {1 << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.announced << " announced, " << c.sent << " sent");
        std::string body = le32(2) + "{}" + std::string(c.sent, 'x');
        body.resize(c.sent);
        const std::string bytes = le32(c.announced) + body;
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        std::thread writer([&] {
            sendAll(bytes.size(), fds[1], bytes.data());
            ::shutdown(fds[1], SHUT_WR);
        });
        LogCapture log;
        FrameReader reader(fds[0], "p");
        PeerMessage m;
        EXPECT_EQ(reader.readFrame(m), Result::Closed);
        writer.join();
        EXPECT_LT(reader.bufferSize(), std::max<std::size_t>(1u << 20, 2 * c.sent));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"p TcpRecv(json & data : " +
                                                        std::to_string(c.announced) + "): 0, err: 0"});
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// Large frames that arrive in uneven pieces come out whole and in order, and
// the frame after them is read from where they end.
TEST(FrameReader, LargeFramesArrivingInPiecesComeOutWhole)
{
    auto patterned = [](std::size_t n, int seed) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
        return s;
    };
    auto bytesOf = [](const std::shared_ptr<const bedrock::MyBuffer>& f) {
        return std::string(reinterpret_cast<const char*>(f->getBuffer()), f->getLen());
    };
    const std::string first = patterned(16777215 - 200, 1);
    const std::string second = patterned(300001, 2);
    const std::string stream = bytesOf(buildFrame("A", Json::Value(), first.data(), first.size())) +
                               bytesOf(buildFrame("B", Json::Value(), second.data(), second.size())) +
                               goodFrame("C");
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread writer([&] {
        std::size_t at = 0;
        for (std::size_t piece = 1; at < stream.size(); piece = piece * 3 + 1) {
            const std::size_t n = std::min(piece % 700001 + 1, stream.size() - at);
            sendAll(n, fds[1], stream.data() + at);
            at += n;
        }
        ::shutdown(fds[1], SHUT_WR);
    });
    LogCapture log;
    FrameReader reader(fds[0], "p");
    PeerMessage m;
    ASSERT_EQ(reader.readFrame(m), Result::Message);
    EXPECT_EQ(m.className, "A");
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(m.payload), m.payloadLen) == first);
    ASSERT_EQ(reader.readFrame(m), Result::Message);
    EXPECT_EQ(m.className, "B");
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(m.payload), m.payloadLen) == second);
    ASSERT_EQ(reader.readFrame(m), Result::Message);
    EXPECT_EQ(m.className, "C");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload), m.payloadLen), "xy");
    EXPECT_EQ(reader.readFrame(m), Result::Closed);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
