// The network events: identification, the controlling phone's departure with
// its posts in order, and the cursor theme that leaves with it.
#include "Fakes.h"
#include "LogCapture.h"
#include "net/NetEvents.h"
#include "platform/Messages.h"
#include "platform/testing/RecordingDevices.h"
#include "ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace castora3;

namespace {

// kController is the only session the fakes treat as admin, and kLiveViewer is the one reported as
// the live source.
constexpr SessionId kController = 1, kViewer = 2, kLiveViewer = 3;

// Records posts, cursor calls and clear steps on one time line.
class RecordingPorts : public NetEventPorts {
public:
    std::vector<std::string>& trace;
    int showCursor = 0, cursor = 9;
    explicit RecordingPorts(std::vector<std::string>& t) : trace(t) {}

    bool isAdmin(SessionId s) override { return s == kController; }
    SessionId liveSourceSession() override { return kLiveViewer; }
    bool postToMain(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        // Messages are recorded as offsets from WM_USER, so "post 135 1 ..." is WM_USER+135 with w
        // 1.
        trace.push_back("post " + std::to_string(msg - WM_USER) + " " + std::to_string(w) + " " + std::to_string(l));
        return true;
    }
    void closeSettingsWindow() override { trace.push_back("close settings"); }
    int showCursorSetting() override { return showCursor; }
    int cursorSetting() override { return cursor; }
    void setSystemCursor(int index) override { trace.push_back("cursor " + std::to_string(index)); }
};

struct EventsFixture : ::testing::Test {
    // Registered once per fixture; on a departure, the clear step and then the gone step run after
    // the posts, as the traces below show.
    EventsFixture() {
        handler->addClearStep(ClearStep::LiveStream, [this] { trace.push_back("clear"); });
        handler->addSessionGoneStep([this](SessionId s) { trace.push_back("gone " + std::to_string(s)); });
    }
    // The peer is an IPv4 sockaddr_in, filled by inet_pton, that the identified event receives.
    void identify(SessionId s, const char* ip = "192.168.1.20") {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &peer.sin_addr);
        identified.insert(s);  // the server stores the id before it announces the phone
        onNetEvent(s, &peer, "", Json::Value(), nullptr, 0, NET_CLIENT_IDENTIFIED, &events);
    }
    // Built from members declared above handler, so injector, dialog and identified exist when it
    // runs; isAdmin agrees with RecordingPorts.
    std::unique_ptr<ActHandler> makeHandler() {
        ActHandler::Context ctx;
        ctx.injector = injector;
        ctx.dialog = &dialog;
        ctx.isAdmin = [](SessionId s) { return s == kController; };
        ctx.isIdentified = [this](SessionId s) { return identified.count(s) > 0; };
        return std::make_unique<ActHandler>(std::move(ctx));
    }
    void leave(SessionId s) {
        onNetEvent(s, nullptr, "", Json::Value(), nullptr, 0, NET_CLIENT_GONE, &events);
        // Erased after the event so the handler still sees the session as identified while it
        // handles the departure.
        identified.erase(s);  // the server unlinks the session after the event
    }

    LogCapture log;
    std::set<SessionId> identified;  // what the server would answer
    std::vector<std::string> trace;
    std::shared_ptr<plat::testing::RecordingInjector> injector = std::make_shared<plat::testing::RecordingInjector>();
    RecordingDialog dialog;
    std::unique_ptr<ActHandler> handler = makeHandler();
    RecordingPorts ports{trace};
    NetEvents events{*handler, ports};
};

}  // namespace

TEST_F(EventsFixture, IdentificationClosesSettingsAndAnnouncesThePhone) {
    identify(kViewer, "192.168.1.20");
    std::uint32_t addr = 0;
    inet_pton(AF_INET, "192.168.1.20", &addr);
    // The address is in the network byte order inet_pton writes, and it is passed as the post's l
    // value with w 1.
    EXPECT_EQ(trace, (std::vector<std::string>{"close settings", "post 135 1 " + std::to_string(addr)}));
}

// With showCursor at 0, identification installs no theme; after it is set to 1, a second
// identification installs index 3.
TEST_F(EventsFixture, CursorThemeOnIdentificationFollowsTheSetting) {
    ports.cursor = 3;
    identify(kController);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "cursor 3"), 0);
    ports.showCursor = 1;
    identify(kController);  // a repeated identification installs it then
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "cursor 3"), 1);
}

TEST_F(EventsFixture, ControllingPhoneDepartureResetsEverythingInOrder) {
    ports.showCursor = 1;
    ports.cursor = 5;
    identify(kController);
    trace.clear();
    leave(kController);
    // The theme step appears only because a theme was installed at identification; the next test
    // leaves it out.
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "post 135 0 0",  // WM_PEER_CONNECTION
                         "post 125 0 0",  // WM_MEDIA_STOP
                         "post 340 2 0",  // WM_DRAWING_BOARD clear
                         "post 131 0 0",  // WM_SPOT_COMMAND hide
                         "post 130 0 0",  // WM_BRUSH_COMMAND hide
                         "clear",
                         "cursor 9",      // the theme it brought goes with it
                         "gone 1",
                     }));
    EXPECT_TRUE(log.has("client disconnected"));
}

TEST_F(EventsFixture, DepartureWithoutAnInstalledThemeLeavesTheCursor) {
    identify(kController);
    trace.clear();
    leave(kController);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "cursor 9"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "clear"), 1);
}

// A non-admin departure runs only the gone step, except for the live source, whose WM_MEDIA_STOP
// (offset 125) is posted before its gone step. Session 99, never identified, still gets a gone
// step.
TEST_F(EventsFixture, OtherPhonesLeavingStopOnlyTheirLiveVideo) {
    identify(kViewer);
    identify(kLiveViewer);
    trace.clear();
    leave(kViewer);
    leave(kLiveViewer);
    leave(99);  // never identified
    EXPECT_EQ(trace, (std::vector<std::string>{"gone 2", "post 125 0 0", "gone 3", "gone 99"}));
}

// The message sent before identification and the one sent after the departure are dropped; only
// the middle one injects a tap of Enter.
TEST_F(EventsFixture, MessagesReachTheDispatcherOnlyFromIdentifiedPhones) {
    Json::Value key;
    key["keyCode"] = 66;
    auto message = [&](SessionId s) {
        onNetEvent(s, nullptr, "com.vantorel.qv.msg.MsgKeyEvent", key, nullptr, 0, NET_MESSAGE, &events);
    };
    message(kController);
    identify(kController);
    message(kController);
    leave(kController);
    message(kController);
    EXPECT_EQ(injector->keys().size(), 2u);  // one Enter, pressed and released
}
