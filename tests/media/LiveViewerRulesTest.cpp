// What the live-stream port does with a viewer's bytes (framing rules) and
// with a viewer that stops reading (the bounded write queue).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/LiveClient.h"
#include "media/LiveSendQueue.h"
#include "net/PeerFrame.h"

namespace {

// Writes the low 32 bits of v little-endian. Negative values wrap, so -1 becomes FF FF FF FF,
// which lets the tests send lengths that a well-formed frame never has.
std::vector<std::uint8_t> le32(std::int64_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

// A hand-made frame: total length, JSON length, then the JSON text. The result is resized so that
// exactly bodyBytes follow the 8 head bytes, which truncates the text or pads it with zeros. For
// example, rawFrame(10, 7, "", 6) is 14 bytes long.
std::vector<std::uint8_t> rawFrame(std::int64_t totalLen, std::int64_t jsonLen, const std::string& json,
                                   std::size_t bodyBytes)
{
    auto bytes = le32(totalLen);
    auto j = le32(jsonLen);
    bytes.insert(bytes.end(), j.begin(), j.end());
    bytes.insert(bytes.end(), json.begin(), json.end());
    bytes.resize(8 + bodyBytes, 0);
    return bytes;
}

// A frame built by buildFrame with action 1 and the given payload, as a real viewer would send it.
std::vector<std::uint8_t> validFrame(const std::string& payload = {})
{
    Json::Value inner(Json::objectValue);
    inner["action"] = 1;
    auto frame = buildFrame("com.vantorel.qv.msg.MsgLive", inner, payload.data(), payload.size());
    return {frame->getBuffer(), frame->getBuffer() + frame->getLen()};
}

// parseFrame returns 0 when it needs more bytes, -1 for broken framing, and otherwise the number
// of bytes it consumed. Consumed bytes leave the buffer, and on 0 or -1 the buffer is untouched.
TEST(LiveViewerFraming, ParseResults)
{
    const std::string inner = R"({"className":"x","msgJson":"{}"})";
    const auto good = validFrame("pay");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int result;
    };
    // Four zero bytes form a heartbeat. The total covers the JSON length field, the JSON and the
    // payload, and must be at least 4 and below 16 MiB: 16777216 fails while 16777215 waits for
    // more bytes. The JSON length may not exceed total - 4, so 7 against 10 fails. The envelope
    // must be a JSON object with a className and a msgJson text that parses to an object.
    const std::vector<Case> cases = {
        {"three bytes wait", {0, 0, 0}, 0},
        {"heartbeat", {0, 0, 0, 0}, 4},
        {"head without json length waits", {10, 0, 0, 0, 1}, 0},
        {"total below four", rawFrame(3, 0, "", 0), -1},
        {"negative total", rawFrame(-1, 0, "", 0), -1},
        {"total of 16 MiB", rawFrame(16777216, 10, "", 0), -1},
        {"json beyond total", rawFrame(10, 7, "", 6), -1},
        {"negative json length", rawFrame(10, -2, "", 6), -1},
        {"frame not complete yet", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 0},
        {"complete frame", good, static_cast<int>(good.size())},
        {"unparsable envelope", rawFrame(4 + 5, 5, "nope!", 5), -1},
        {"envelope without class", rawFrame(4 + 14, 14, R"({"msgJson":""})", 14), -1},
        {"inner text not an object", rawFrame(4 + 35, 35, R"({"className":"x","msgJson":"[1,2]"})", 35), -1},
        {"largest total waits", rawFrame(16777215, 10, "", 2), 0},
        {"minimal envelope", rawFrame(4 + inner.size(), inner.size(), inner, inner.size()),
         static_cast<int>(8 + inner.size())},
    };
    for (const auto& c : cases) {
        bedrock::MyBuffer received(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(LiveClient::parseFrame(received), c.result) << c.what;
        if (c.result > 0)
            EXPECT_EQ(received.getLen(), c.bytes.size() - c.result) << c.what;
        else
            EXPECT_EQ(received.getLen(), c.bytes.size()) << c.what;
    }
}

TEST(LiveViewerFraming, SeveralFramesInOneReadAreAllConsumed)
{
    std::vector<std::uint8_t> bytes = validFrame("a");
    const std::vector<std::uint8_t> heartbeat = {0, 0, 0, 0};
    bytes.insert(bytes.end(), heartbeat.begin(), heartbeat.end());
    const auto second = validFrame("bc");
    bytes.insert(bytes.end(), second.begin(), second.end());
    // One trailing byte begins a fourth frame, which must wait in the buffer.
    bytes.push_back(0);  // the start of the next frame

    bedrock::MyBuffer received(bytes.data(), bytes.size());
    int frames = 0;
    // parseFrame is called until it stops returning a positive count. The first frame, the
    // heartbeat and the second frame give 3.
    while (LiveClient::parseFrame(received) > 0)
        ++frames;
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(received.getLen(), 1u);
}

// A viewer that once sent a large frame holds its room only while a frame
// is still coming in after it.
TEST(LiveViewerFraming, TheRoomOfALargeFrameIsHandedBackOnceItIsRead)
{
    // The payload is twice FrameReader::kKeptBuffer, so this frame is far larger than that size.
    const auto large = validFrame(std::string(2 * FrameReader::kKeptBuffer, 'x'));
    const auto small = validFrame("a");

    bedrock::MyBuffer received;
    received.appendBuffer(large.data(), large.size());
    received.appendBuffer(small.data(), 3);  // a next frame begun
    // With three bytes of the next frame still waiting, the buffer keeps at least the large
    // frame's capacity.
    ASSERT_TRUE(LiveClient::takeFrames(received));
    EXPECT_EQ(received.getLen(), 3u);
    EXPECT_GE(received.capacity(), large.size()) << "kept while the next frame is still arriving";

    received.appendBuffer(small.data() + 3, small.size() - 3);
    // Once nothing is left, the large allocation is handed back and capacity drops to 0.
    ASSERT_TRUE(LiveClient::takeFrames(received));
    EXPECT_EQ(received.getLen(), 0u);
    EXPECT_EQ(received.capacity(), 0u);

    // A small frame keeps its buffer for the next one; broken framing says so.
    received.appendBuffer(small.data(), small.size());
    ASSERT_TRUE(LiveClient::takeFrames(received));
    // After a small frame the buffer keeps some capacity. A total length of 2 then makes
    // takeFrames report broken framing by returning false.
    EXPECT_GT(received.capacity(), 0u);
    const auto broken = rawFrame(2, 0, "", 0);
    received.appendBuffer(broken.data(), broken.size());
    EXPECT_FALSE(LiveClient::takeFrames(received));
}

// Returns n bytes of value 1 in the shared, read-only form that push takes.
std::shared_ptr<const bedrock::MyBuffer> bytesOf(std::size_t n)
{
    return std::make_shared<const bedrock::MyBuffer>(std::vector<std::uint8_t>(n, 1).data(), n);
}

// Traced with a cap of 100: 10 + 50 + 30 = 90, then 20 would make 110 and is dropped. That opens a
// gap, which also drops the 5 that would fit. The Control message is queued even though it brings
// the total to 130. Each pop removes the front entry: at 120 there is no room for 80, at 70 the
// 1-byte Data falls in the gap, and at 40 the key frame fills exactly 100, so the cap is
// inclusive. That makes five drops in all.
TEST(LiveSendQueue, PastTheCapVideoWaitsForTheNextKeyFrame)
{
    using K = LiveFrameKind;
    struct Step {
        K kind;
        std::size_t size;
        bool pop;  // the writer finished the front first
        bool queued;
    };
    // Cap of 100 bytes.
    const Step steps[] = {
        {K::Control, 10, false, true},  // the stream's header
        {K::KeyData, 50, false, true},
        {K::Data, 30, false, true},     // 90 queued
        {K::Data, 20, false, false},    // would pass the cap: dropped
        {K::Data, 5, false, false},     // fits, but cannot decode after the gap
        {K::Control, 40, false, true},  // open and close messages are never dropped
        {K::KeyData, 80, true, false},  // no room after one write: 120 + 80
        {K::Data, 1, true, false},
        {K::KeyData, 60, true, true},   // room again: 40 + 60
        {K::Data, 5, false, false},     // over the cap again
    };
    LiveSendQueue queue(100);
    int i = 0;
    for (const auto& s : steps) {
        if (s.pop)
            queue.pop();
        EXPECT_EQ(queue.push(bytesOf(s.size), s.kind), s.queued) << "step " << i;
        ++i;
    }
    EXPECT_EQ(queue.droppedFrames(), 5u);
}

// Dropping the 20-byte Data opens a gap. Emptying the queue does not end it; only a key frame that
// fits does, after which Data is accepted again, for 20 + 20 = 40 bytes.
TEST(LiveSendQueue, AKeyFrameEndsTheGapOnceThereIsRoom)
{
    LiveSendQueue queue(100);
    EXPECT_TRUE(queue.push(bytesOf(90), LiveFrameKind::KeyData));
    EXPECT_FALSE(queue.push(bytesOf(20), LiveFrameKind::Data));
    queue.pop();
    EXPECT_EQ(queue.queuedBytes(), 0u);
    EXPECT_FALSE(queue.push(bytesOf(20), LiveFrameKind::Data));  // room, but no key frame yet
    EXPECT_TRUE(queue.push(bytesOf(20), LiveFrameKind::KeyData));
    EXPECT_TRUE(queue.push(bytesOf(20), LiveFrameKind::Data));
    EXPECT_EQ(queue.queuedBytes(), 40u);
}

}  // namespace
