// The main dialog's board requests reach a loaded whiteboard library: open,
// close, clear, pictures, and the board state reported when a phone identifies.
#include <gtest/gtest.h>

#include <json/json.h>

#include "fixture/PainterFixtureControl.h"
#include "ui/MessageHub.h"
#include "ui/PainterApi.h"
#include "ui/WindowMessages.h"

namespace {
using namespace castora3;

struct Player : MediaPlayerView {
    bool openFile(const std::wstring&) override { return true; }
};

TEST(HubBoardTest, BoardRequestsGoThroughTheBinding)
{
    PainterApi painter;
    ASSERT_TRUE(painter.bind(FIXTURE_FULL));
    std::vector<std::string> reports;
    HubServices services;
    services.report = [&](const char* className, const Json::Value& inner) {
        reports.push_back(std::string(className).substr(std::string(className).rfind('.') + 1) + ":" +
                          inner.get("state", -9).asString());
    };
    MessageHub hub(painter, services, AddressWatchdog({}));
    Player player;
    hub.setMediaPlayer(&player);

    fixture::clearCalls();
    hub.handle(WM_DRAWING_BOARD, 1, 1, nullptr);
    hub.handle(WM_DRAWING_BOARD, 1, 0, nullptr);
    hub.handle(WM_DRAWING_BOARD, 2, 0, nullptr);
    hub.handle(WM_SHOW_PHOTO, toParam(std::make_unique<std::wstring>(L"/r/p.png")), 0, nullptr);
    hub.handle(WM_SHOW_PHOTO, 0, 0, nullptr);
    hub.handle(WM_MEDIA_OPEN, 0, static_cast<std::intptr_t>(toParam(std::make_unique<std::wstring>(L"/v"))), nullptr);
    EXPECT_EQ(fixture::calls(),
              "openPainter;closePainter;clearPainter;insertImage:/r/p.png;closePainter;closePainter;");
    // Requests report nothing by themselves: the board posts its own state.
    EXPECT_EQ(reports, (std::vector<std::string>{"MsgMediaPlayState:1", "MsgMediaPlayInfo:-9"}));

    reports.clear();
    hub.handle(WM_PEER_CONNECTION, 1, 0x0100007F, nullptr);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), "MsgDrawingBoardState:1");  // the fixture's board says it is open
}

// Turned on while the whiteboard is open, the simple board takes the next
// open; the close or clear from the phone, or its leaving, still closes the
// open whiteboard.
TEST(HubBoardTest, ABoardOpenBeforeTheSimpleBoardWasTurnedOnStillCloses)
{
    PainterApi painter;
    ASSERT_TRUE(painter.bind(FIXTURE_FULL));
    HubServices services;
    services.simplePhoto = [] { return true; };
    MessageHub hub(painter, services, AddressWatchdog({}));

    fixture::clearCalls();
    hub.handle(WM_DRAWING_BOARD, 1, 0, nullptr);
    hub.handle(WM_DRAWING_BOARD, 2, 0, nullptr);
    EXPECT_EQ(fixture::calls(), "isPainterOpened;closePainter;isPainterOpened;clearPainter;");
}

}  // namespace
