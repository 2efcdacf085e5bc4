// The live-stream server on loopback: phones connect, receive the stream
// header and decodable packets, and are closed when they break the framing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <memory>
#include <vector>

#include "MediaTestSupport.h"
#include "media/LiveService.h"
#include "media/ScreenCaptureService.h"
#include "net/PeerFrame.h"
#include "net/SocketIo.h"

namespace {

using mediatest::waitUntil;

// A phone watching the stream port.
class Viewer {
public:
    // Connects to the service on loopback. connected records whether connect succeeded instead of
    // throwing, and the reader is built either way. The 20-second receive timeout bounds each
    // blocking receive on the socket.
    explicit Viewer(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        reader_ = std::make_unique<FrameReader>(fd_, "viewer");
    }
    ~Viewer() { ::close(fd_); }

    // A received message: name is the class name after its last dot, inner is the decoded JSON,
    // and payload is a copy of the trailing bytes.
    struct Message {
        std::string name;
        Json::Value inner;
        std::vector<std::uint8_t> payload;
    };

    // The next message, or an empty name once the service closed the connection.
    Message next()
    {
        PeerMessage m;
        // Any result other than a message or a closed connection is read past.
        for (;;) {
            switch (reader_->readFrame(m)) {
            case FrameReader::Result::Message: {
                // With no dot, rfind returns npos, and npos + 1 wraps to 0, so the whole class
                // name is kept.
                const auto dot = m.className.rfind('.');
                return {m.className.substr(dot + 1), m.inner, {m.payload, m.payload + m.payloadLen}};
            }
            case FrameReader::Result::Closed:
                return {};
            default:
                break;
            }
        }
    }

    // Skips messages until one has the given name. An empty name means the connection closed
    // first, so asking for a name that never comes reads until the close.
    Message nextNamed(const std::string& name)
    {
        for (;;) {
            Message m = next();
            if (m.name.empty() || m.name == name)
                return m;
        }
    }

    // Success means sendAll reported more than zero bytes, so an empty vector counts as a failure.
    bool sendBytes(const std::vector<std::uint8_t>& bytes) { return sendAll(bytes.size(), fd_, bytes.data()) > 0; }

    // Sends one well-formed frame with an action of 0 and no payload.
    bool sendFrame()
    {
        Json::Value inner(Json::objectValue);
        inner["action"] = 0;
        auto frame = buildFrame("com.vantorel.qv.msg.MsgLive", inner, nullptr, 0);
        return sendBytes({frame->getBuffer(), frame->getBuffer() + frame->getLen()});
    }

    bool connected = false;

private:
    int fd_ = -1;
    std::unique_ptr<FrameReader> reader_;
};

class LiveServiceTest : public ::testing::Test {
protected:
    // Every capture in this fixture opens a fake 64x48 screen, which sets the size that the stream
    // header announces.
    ScreenCaptureService capture{[](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        return std::make_unique<plat::FakeScreenSource>(64, 48);
    }};
    // Port 0 lets the system pick a port, and the tests read it back with port().
    LiveService service{capture, LiveService::Options{0, LiveService::kViewerQueueCap}};

    void SetUp() override
    {
        // The constructor already binds, so listening is checked before start().
        ASSERT_TRUE(service.isListening());
        ASSERT_TRUE(service.start());
    }
};

TEST_F(LiveServiceTest, FirstViewerGetsTheHeaderThenDecodablePackets)
{
    Viewer phone(service.port());
    ASSERT_TRUE(phone.connected);
    const auto open = phone.next();
    // The first message must be the stream header. Its size matches the fake screen, frameRate
    // must be a JSON real rather than an integer, and dataLength equals the payload's byte count.
    ASSERT_EQ(open.name, "MsgLiveOpen");
    EXPECT_EQ(open.inner["width"].asInt(), 64);
    EXPECT_EQ(open.inner["height"].asInt(), 48);
    EXPECT_EQ(open.inner["frameRate"].type(), Json::realValue);
    EXPECT_DOUBLE_EQ(open.inner["frameRate"].asDouble(), 10.0);
    EXPECT_EQ(open.inner["bitrate"].asInt(), 256000);
    EXPECT_EQ(open.inner["dataLength"].asUInt64(), open.payload.size());

    // The payloads must decode as H.264 in order. The first one carries keyFrame so the decoder
    // has a starting point, and three packets give three 64x48 pictures.
    mediatest::H264Checker decoder;
    for (int i = 0; i < 3; ++i) {
        const auto data = phone.next();
        ASSERT_EQ(data.name, "MsgLiveData");
        if (i == 0) {
            EXPECT_TRUE(data.inner["keyFrame"].asBool());
        }
        EXPECT_TRUE(decoder.feed(data.payload));
    }
    EXPECT_EQ(decoder.pictures, 3);
    EXPECT_EQ(decoder.width, 64);
    EXPECT_EQ(decoder.height, 48);
}

TEST_F(LiveServiceTest, LateViewerGetsTheStoredHeaderFirst)
{
    Viewer first(service.port());
    const auto open = first.next();
    // Waits for real data so that the stream is already running when the second viewer connects.
    ASSERT_EQ(first.nextNamed("MsgLiveData").name, "MsgLiveData");

    Viewer second(service.port());
    const auto secondOpen = second.next();
    ASSERT_EQ(secondOpen.name, "MsgLiveOpen");
    // The late viewer's header equals the first one's, and data follows it directly.
    EXPECT_EQ(secondOpen.inner, open.inner);
    EXPECT_EQ(second.next().name, "MsgLiveData");
    EXPECT_EQ(service.viewerCount(), 2u);
}

TEST_F(LiveServiceTest, HeartbeatsAndWholeFramesKeepAViewerABadLengthClosesIt)
{
    Viewer calm(service.port());
    ASSERT_EQ(calm.next().name, "MsgLiveOpen");
    // Eight zero bytes are two 4-byte heartbeats, and a whole frame follows. Neither may cost the
    // viewer its connection.
    ASSERT_TRUE(calm.sendBytes({0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(calm.sendFrame());

    Viewer rude(service.port());
    ASSERT_EQ(rude.next().name, "MsgLiveOpen");
    // Both viewers must be registered before the bad frame is sent, so the drop to one below can
    // only be the rude viewer.
    ASSERT_TRUE(waitUntil([&] { return service.viewerCount() == 2; }));
    // A frame announced longer than 16 MiB.
    ASSERT_TRUE(rude.sendBytes({0, 0, 0, 1, 4, 0, 0, 0}));
    // The bytes sent above read little-endian as a total of 16,777,216. The assertion expects
    // "closed" never to arrive, so nextNamed reads until the service drops the connection and then
    // returns an empty name.
    EXPECT_EQ(rude.nextNamed("closed").name, "");
    ASSERT_TRUE(waitUntil([&] { return service.viewerCount() == 1; }));

    // The calm viewer keeps receiving the stream.
    EXPECT_EQ(calm.nextNamed("MsgLiveData").name, "MsgLiveData");
    // The stream outlives the removal of one viewer.
    EXPECT_TRUE(service.isStreaming());
}

TEST_F(LiveServiceTest, JsonLengthBeyondTheFrameClosesTheViewer)
{
    Viewer rude(service.port());
    ASSERT_EQ(rude.next().name, "MsgLiveOpen");
    // The total length is 8 and the JSON length is 9. The total covers the 4-byte JSON length
    // field plus the JSON, which leaves room for at most 4 bytes of JSON.
    ASSERT_TRUE(rude.sendBytes({8, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(rude.nextNamed("closed").name, "");
}

TEST_F(LiveServiceTest, LastViewerLeavingStopsCaptureAndTheNextStartsANewStream)
{
    {
        // Leaving the block destroys this viewer, which closes its socket.
        Viewer phone(service.port());
        ASSERT_EQ(phone.next().name, "MsgLiveOpen");
        ASSERT_EQ(phone.nextNamed("MsgLiveData").name, "MsgLiveData");
    }
    // The service notices the departure asynchronously, hence the wait. With no viewers left, the
    // stream stops and capture stops with it.
    ASSERT_TRUE(waitUntil([&] { return service.viewerCount() == 0 && !service.isStreaming(); }));
    EXPECT_FALSE(capture.isRunning());

    Viewer again(service.port());
    EXPECT_EQ(again.next().name, "MsgLiveOpen");
    // A new stream starts with a key frame, so the newcomer can decode from its first packet.
    EXPECT_TRUE(again.nextNamed("MsgLiveData").inner["keyFrame"].asBool());
}

TEST_F(LiveServiceTest, StoppingTheServiceEndsTheStreamAndClosesViewers)
{
    Viewer phone(service.port());
    ASSERT_EQ(phone.next().name, "MsgLiveOpen");
    // By the time stop() returns, capture and listening have ended, yet a connected viewer still
    // receives MsgLiveClose before its connection closes.
    service.stop();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_FALSE(service.isListening());
    EXPECT_EQ(phone.nextNamed("MsgLiveClose").name, "MsgLiveClose");
    EXPECT_EQ(phone.next().name, "");
}

// A viewer for whom no encoder thread can start is closed; the port stays
// open and the next viewer gets the stream.
TEST_F(LiveServiceTest, AViewerWhoseStreamCannotStartIsClosedAndTheNextIsServed)
{
    std::atomic<bool> refuse{true};
    // Every thread the service starts goes through this hook. While refuse is set, the hook throws
    // the system_error that thread creation raises when it runs out of resources, and the service
    // must survive that.
    bedrock::setThreadStarter([&](std::function<void()> body) {
        if (refuse) throw std::system_error(EAGAIN, std::generic_category(), "thread");
        return std::thread(std::move(body));
    });
    {
        Viewer refused(service.port());
        ASSERT_TRUE(refused.connected);
        // The connection is accepted and then closed without even a header.
        EXPECT_EQ(refused.next().name, "") << "closed without a stream";
    }
    // From here on threads start again, and the same port must still accept viewers.
    refuse = false;
    Viewer served(service.port());
    EXPECT_EQ(served.next().name, "MsgLiveOpen");
    bedrock::setThreadStarter(nullptr);
}

TEST(LiveServiceEncoder, AStreamWithoutAPictureClosesAndTheNextViewerRetries)
{
    std::atomic<int> opened{0};
    // The first screen open fails with an error text and the second gives 40x30. The counter tells
    // the two attempts apart.
    ScreenCaptureService capture{[&](std::string* error) -> std::unique_ptr<plat::ScreenSource> {
        if (opened++ == 0) {
            *error = "no display yet";
            return nullptr;
        }
        return std::make_unique<plat::FakeScreenSource>(40, 30);
    }};
    LiveService service{capture, LiveService::Options{0, LiveService::kViewerQueueCap}};
    ASSERT_TRUE(service.start());

    Viewer first(service.port());
    const auto open = first.next();
    ASSERT_EQ(open.name, "MsgLiveOpen");
    // A stream whose screen never opened still sends a header, with width 0, and then
    // MsgLiveClose.
    EXPECT_EQ(open.inner["width"].asInt(), 0);
    EXPECT_EQ(first.next().name, "MsgLiveClose");
    ASSERT_TRUE(waitUntil([&] { return !service.isStreaming(); }));
    // The failed stream leaves nothing running, so the next viewer triggers a fresh screen open.
    EXPECT_FALSE(capture.isRunning());

    Viewer second(service.port());
    const auto retry = second.next();
    ASSERT_EQ(retry.name, "MsgLiveOpen");
    EXPECT_EQ(retry.inner["width"].asInt(), 40);
    EXPECT_EQ(second.next().name, "MsgLiveData");
    // The first viewer stays connected after its stream closed. It receives the new stream's
    // header, identical to the one the second viewer got.
    EXPECT_EQ(first.nextNamed("MsgLiveOpen").inner, retry.inner);  // the new stream is everyone's
}

// A screen too small to encode whose capture, once stopped, holds the
// stream's wind-down until released.
struct WindDownGate {
    // Lets the test see the moment the first screen is being destroyed and decide when that
    // destruction may finish. All four fields are read and written under lock.
    std::mutex lock;
    std::condition_variable changed;
    bool windingDown = false;
    bool released = false;
};

class GatedTinyScreen : public plat::FakeScreenSource {
public:
    explicit GatedTinyScreen(WindDownGate& gate) : FakeScreenSource(1, 1), gate_(gate) {}
    // Runs when the capture releases the screen. It reports that winding down has begun, then
    // blocks the releasing thread until the test sets released.
    ~GatedTinyScreen() override
    {
        std::unique_lock<std::mutex> guard(gate_.lock);
        gate_.windingDown = true;
        gate_.changed.notify_all();
        gate_.changed.wait(guard, [this] { return gate_.released; });
    }

private:
    WindDownGate& gate_;
};

TEST(LiveServiceEncoder, AViewerArrivingWhileAFailedStreamWindsDownGetsANewStream)
{
    WindDownGate gate;
    std::atomic<int> opened{0};
    ScreenCaptureService capture{[&](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        if (opened++ == 0)
            return std::make_unique<GatedTinyScreen>(gate);
        return std::make_unique<plat::FakeScreenSource>(40, 30);
    }};
    LiveService service{capture, LiveService::Options{0, LiveService::kViewerQueueCap}};
    ASSERT_TRUE(service.start());

    Viewer first(service.port());
    ASSERT_EQ(first.next().name, "MsgLiveOpen");
    {
        // Waits until the failed 1x1 stream is tearing down, with its releasing thread now held in
        // the gate.
        std::unique_lock<std::mutex> guard(gate.lock);
        gate.changed.wait(guard, [&] { return gate.windingDown; });
    }
    // Connects while the old stream still exists. The service must give this viewer a new stream
    // and not attach it to the dying one.
    Viewer second(service.port());
    ASSERT_TRUE(second.connected);
    // Gives the accept its chance to run before the failed stream has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        // Releasing the gate lets the old stream finish. The second viewer must then see a header
        // for the 40x30 screen, followed by data.
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.released = true;
        gate.changed.notify_all();
    }

    const auto open = second.next();
    ASSERT_EQ(open.name, "MsgLiveOpen");
    EXPECT_EQ(open.inner["width"].asInt(), 40);
    EXPECT_EQ(second.next().name, "MsgLiveData");
}

TEST(LiveServiceBind, APortInUseLeavesAServiceThatAcceptsNobody)
{
    ScreenCaptureService capture{[](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        return std::make_unique<plat::FakeScreenSource>(16, 16);
    }};
    LiveService first{capture, LiveService::Options{0, LiveService::kViewerQueueCap}};
    ASSERT_TRUE(first.isListening());
    // Address reuse does not let a second listener share a listening port.
    LiveService second{capture, LiveService::Options{first.port(), LiveService::kViewerQueueCap}};
    // Binding fails in the constructor, so this service neither listens nor starts.
    EXPECT_FALSE(second.isListening());
    EXPECT_FALSE(second.start());
}

}  // namespace
