// The live stream over a real peer server on loopback: identified phones get
// the header and decodable packets, a connection that never identified itself
// gets none of the screen.
#include <gtest/gtest.h>

#include "../net/ServerFixture.h"
#include "MediaTestSupport.h"
#include "media/PeerLiveLink.h"
#include "media/ScreenCaptureService.h"

namespace {

class PeerLiveOverServer : public ServerFixture {
protected:
    ScreenCaptureService capture{[](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        return std::make_unique<plat::FakeScreenSource>(80, 60);
    }};

    static std::string shortName(const PeerMessage& m) { return m.className.substr(m.className.rfind('.') + 1); }
};

TEST_F(PeerLiveOverServer, OnlyIdentifiedPhonesSeeTheScreen)
{
    auto watcher = connectPhone();
    auto stranger = connectPhone();
    const SessionId id = identify(*watcher, "w", true);
    ASSERT_NE(id, 0);

    TcpServerLiveSink sink([this] { return server_.get(); });
    PeerLiveStream stream(sink, capture, [] { return PeerLiveStream::Settings{40, 0}; });
    stream.start(id);

    PeerMessage open = watcher->nextMessage();
    ASSERT_EQ(shortName(open), "MsgLiveOpen");
    EXPECT_EQ(open.inner["width"].asInt(), 80);
    EXPECT_EQ(open.inner["height"].asInt(), 60);
    mediatest::H264Checker phone;
    for (int i = 0; i < 4; ++i) {
        PeerMessage data = watcher->nextMessage();
        ASSERT_EQ(shortName(data), "MsgLiveData");
        if (i == 0) {
            EXPECT_TRUE(data.inner["keyFrame"].asBool());
        }
        EXPECT_TRUE(phone.feed({data.payload, data.payload + data.payloadLen}));
    }
    EXPECT_EQ(phone.width, 80);
    EXPECT_EQ(phone.height, 60);

    stream.stop(id);
    // Packets queued before the stop may still be ahead of the close.
    PeerMessage last = watcher->nextMessage();
    while (shortName(last) == "MsgLiveData")
        last = watcher->nextMessage();
    EXPECT_EQ(shortName(last), "MsgLiveClose");
    // Everything the stream sent was queued before the watcher read its close.
    PeerMessage m;
    while (auto r = stranger->next(m, 200))
        ASSERT_NE(*r, FrameReader::Result::Message) << m.className;
}

}  // namespace
