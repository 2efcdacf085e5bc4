// The live stream over the peer connection: what the phones receive, in which
// order and to whom, and how starts, stops and departures are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>

#include "MediaTestSupport.h"
#include "media/PeerLiveStream.h"
#include "media/ScreenCaptureService.h"

namespace {

using mediatest::RecordingSink;
using mediatest::SentMessage;
using mediatest::waitUntil;

// Returns a factory that ignores its error string and builds a new fake source of the given size
// on each call, so a stream that restarts capture reopens at the same size.
plat::ScreenSourceFactory fakeScreen(int width, int height)
{
    return [=](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        return std::make_unique<plat::FakeScreenSource>(width, height);
    };
}

// A frame rate of 40, which the header check in the first test expects to see as frameRate.
PeerLiveStream::SettingsReader fastSettings()
{
    return [] { return PeerLiveStream::Settings{40, 0}; };
}

// Matching on a dot plus the name means only the last part of a qualified class name counts, so a
// name that merely ends in the same letters does not match.
bool is(const SentMessage& m, const char* name)
{
    return RecordingSink::endsWith(m.className, std::string(".") + name);
}

class PeerLiveStreamTest : public ::testing::Test {
protected:
    ScreenCaptureService capture{fakeScreen(64, 48)};
    RecordingSink sink;
    // Declared after capture and sink because the stream is built from references to both; members
    // are built in declaration order and destroyed in reverse, so the stream also goes before
    // them.
    PeerLiveStream stream{sink, capture, fastSettings()};

    bool waitForData(std::size_t n)
    {
        return waitUntil([&] { return sink.count(".MsgLiveData") >= n; });
    }
};

TEST_F(PeerLiveStreamTest, PhoneGetsHeaderThenDecodablePacketsThenClose)
{
    stream.start(1);
    ASSERT_TRUE(waitForData(6));
    stream.stop(1);
    EXPECT_EQ(stream.viewerCount(), 0);
    EXPECT_FALSE(stream.isStreaming());

    const auto messages = sink.messages();
    ASSERT_TRUE(is(messages.front(), "MsgLiveOpen"));
    const Json::Value& header = messages.front().inner;
    EXPECT_EQ(header["width"].asInt(), 64);
    EXPECT_EQ(header["height"].asInt(), 48);
    EXPECT_TRUE(header["frameRate"].isIntegral());
    EXPECT_EQ(header["frameRate"].asInt(), 40);
    EXPECT_EQ(header["bitrate"].asInt64(), 8 * 256000);
    EXPECT_TRUE(messages.front().payload.empty());
    EXPECT_TRUE(is(messages.back(), "MsgLiveClose"));
    EXPECT_EQ(messages.back().inner["dataLength"].asInt(), 0);

    mediatest::H264Checker phone;
    bool first = true;
    for (const auto& m : messages) {
        // With viewers counted from the first start, even the header goes to all sessions; only a
        // late viewer's header is addressed to it alone, as the next test shows.
        EXPECT_EQ(m.target, kAllSessions);
        if (!is(m, "MsgLiveData"))
            continue;
        // The first packet must be a key frame, or the checker could not decode from the start.
        if (first) {
            EXPECT_TRUE(m.inner["keyFrame"].asBool());
        }
        first = false;
        EXPECT_TRUE(phone.feed(m.payload));
    }
    EXPECT_GE(phone.pictures, 5);
    EXPECT_EQ(phone.width, 64);
    EXPECT_EQ(phone.height, 48);
}

TEST_F(PeerLiveStreamTest, LateViewerGetsTheCachedHeaderAloneAndFirst)
{
    stream.start(1);
    ASSERT_TRUE(waitForData(2));
    stream.start(2);
    ASSERT_TRUE(waitForData(4));

    std::vector<SentMessage> toSecond;
    for (const auto& m : sink.messages())
        if (m.target == 2)
            toSecond.push_back(m);
    // Data packets go to all sessions, so the late viewer's only message of its own is the cached
    // header.
    ASSERT_EQ(toSecond.size(), 1u);
    EXPECT_TRUE(is(toSecond[0], "MsgLiveOpen"));
    EXPECT_EQ(toSecond[0].inner, stream.cachedHeader());
    // One header broadcast at the first start and one sent to the late viewer.
    EXPECT_EQ(sink.count(".MsgLiveOpen"), 2u);

    // One viewer leaving keeps the stream for the other.
    stream.stop(1);
    EXPECT_EQ(stream.viewerCount(), 1);
    EXPECT_TRUE(stream.isStreaming());
    EXPECT_EQ(sink.count(".MsgLiveClose"), 0u);
    stream.stop(2);
    EXPECT_FALSE(stream.isStreaming());
    EXPECT_EQ(sink.count(".MsgLiveClose"), 1u);
}

TEST_F(PeerLiveStreamTest, StartsStopsAndDeparturesAreCounted)
{
    stream.stop(9);  // no stream: nothing happens
    EXPECT_EQ(stream.viewerCount(), 0);
    EXPECT_TRUE(sink.messages().empty());

    stream.start(1);
    stream.start(1);
    stream.start(2);
    // Each start counts on its own, so one session started twice counts as two viewers.
    EXPECT_EQ(stream.viewerCount(), 3);
    stream.sessionRemoved(7);  // never started
    EXPECT_EQ(stream.viewerCount(), 3);
    stream.sessionRemoved(1);  // left without stopping either start
    // A departure drops every start of that session at once, here from three to one, and sends no
    // close while a viewer remains.
    EXPECT_EQ(stream.viewerCount(), 1);
    EXPECT_EQ(sink.count(".MsgLiveClose"), 0u);
    stream.sessionRemoved(2);
    EXPECT_EQ(stream.viewerCount(), 0);
    EXPECT_FALSE(stream.isStreaming());
    EXPECT_EQ(sink.count(".MsgLiveClose"), 1u);

    stream.start(3);
    stream.start(4);
    // Clearing drops all viewers, stops capture and sends exactly one close.
    stream.clear();
    EXPECT_EQ(stream.viewerCount(), 0);
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(sink.count(".MsgLiveClose"), 2u);
    stream.sessionRemoved(3);  // already cleared: no effect, no second close
    EXPECT_EQ(sink.count(".MsgLiveClose"), 2u);

    stream.start(5);
    stream.shutdown();
    EXPECT_EQ(sink.count(".MsgLiveClose"), 3u);
    stream.start(6);  // a phone's late request at shutdown starts nothing
    EXPECT_EQ(stream.viewerCount(), 0);
    EXPECT_FALSE(capture.isRunning());
}

TEST(PeerLiveStream, AnEncoderThatFailsEndsTheStreamAndTheNextStartRetries)
{
    std::atomic<int> opened{0};
    // The first open fails and the second succeeds, so the first stream dies before any data and
    // the retry gets a working source.
    ScreenCaptureService capture([&](std::string* error) -> std::unique_ptr<plat::ScreenSource> {
        if (opened++ == 0) {
            *error = "no display yet";
            return nullptr;
        }
        return std::make_unique<plat::FakeScreenSource>(32, 32);
    });
    RecordingSink sink;
    PeerLiveStream stream(sink, capture, fastSettings());

    stream.start(1);
    // The failed stream closes on its own thread, so both the close and the viewer count are
    // awaited rather than checked at once.
    ASSERT_TRUE(waitUntil([&] { return sink.count(".MsgLiveClose") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return stream.viewerCount() == 0; }));
    EXPECT_EQ(sink.count(".MsgLiveData"), 0u);
    EXPECT_FALSE(capture.isRunning());

    stream.start(1);
    ASSERT_TRUE(waitUntil([&] { return sink.count(".MsgLiveData") >= 1; }));
    EXPECT_EQ(stream.viewerCount(), 1);
    EXPECT_EQ(stream.cachedHeader()["width"].asInt(), 32);
    stream.stop(1);
    EXPECT_EQ(sink.count(".MsgLiveClose"), 2u);
}

// Holds the live thread inside its MsgLiveClose until released.
class GatedCloseSink : public RecordingSink {
public:
    // The message is recorded before blocking, so a count already sees the close while the sending
    // thread is held inside it.
    void sendLiveMessage(const std::string& className, const Json::Value& inner, const void* payload,
                         std::size_t len, SessionId target) override
    {
        RecordingSink::sendLiveMessage(className, inner, payload, len, target);
        if (!endsWith(className, ".MsgLiveClose"))
            return;
        std::unique_lock<std::mutex> guard(gateLock_);
        closing_ = true;
        gate_.notify_all();
        // The predicate guards against spurious wakeups; one condition variable serves both the
        // closing and the released flags, hence notify_all.
        gate_.wait(guard, [this] { return released_; });
    }
    void waitClosing()
    {
        std::unique_lock<std::mutex> guard(gateLock_);
        gate_.wait(guard, [this] { return closing_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(gateLock_);
        released_ = true;
        gate_.notify_all();
    }

private:
    std::mutex gateLock_;
    std::condition_variable gate_;
    bool closing_ = false;
    bool released_ = false;
};

TEST(PeerLiveStream, AStartWhileAFailedStreamWindsDownBeginsANewStream)
{
    std::atomic<int> opened{0};
    ScreenCaptureService capture([&](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        if (opened++ == 0)
            return nullptr;
        return std::make_unique<plat::FakeScreenSource>(32, 32);
    });
    GatedCloseSink sink;
    PeerLiveStream stream(sink, capture, fastSettings());

    stream.start(1);
    // From here on, the failed stream's thread is stuck inside its close until released.
    sink.waitClosing();
    // The second start runs on its own thread because it may have to wait for the failed stream to
    // finish; it is joined only after the release.
    std::thread secondPhone([&] { stream.start(2); });
    // Gives the second start its chance to arrive before the failed stream has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sink.release();
    secondPhone.join();

    ASSERT_TRUE(waitUntil([&] { return sink.count(".MsgLiveData") >= 1; }));
    // Only the second phone counts: the first phone's start went with the failed stream.
    EXPECT_EQ(stream.viewerCount(), 1);
    stream.stop(2);
    EXPECT_EQ(stream.viewerCount(), 0);
}

}  // namespace
