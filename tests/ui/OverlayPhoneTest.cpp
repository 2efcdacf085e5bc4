// The overlays end to end: a phone on loopback identifies with the real peer
// server, dispatcher and main dialog, gets the four states, drives the pen
// overlay, spotlight and magnifier with their messages, gets their states
// back, draws with its pen, and leaves: every overlay goes and the cursor
// count is as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PhoneClient.h"
#include "UiApp.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/MessageRoutes.h"
#include "net/PeerStack.h"
#include "net/Settings.h"
#include "platform/CursorDisplay.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "ui/BrushWnd.h"
#include "ui/Castora3Dlg.h"
#include "ui/DialogInputWindows.h"
#include "ui/DialogRouteWindows.h"
#include "ui/WindowMessages.h"

namespace {
using namespace castora3;

std::string shortName(const std::string& className)
{
    return className.substr(className.rfind('.') + 1);
}

bool isState(const std::string& className)
{
    for (const char* c : {msg::MsgDrawingBoardState, msg::MsgBrushState, msg::MsgSpotState, msg::MsgGlassState})
        if (className == c)
            return true;
    return false;
}

// The next count state reports, "MsgBrushState:1"; fewer when they do not come.
std::vector<std::string> nextStates(PhoneClient& phone, std::size_t count)
{
    std::vector<std::string> states;
    while (states.size() < count) {
        const PeerMessage m = phone.nextMessage();
        if (m.className.empty())
            break;
        if (isState(m.className))
            states.push_back(shortName(m.className) + ":" + m.inner["state"].asString());
    }
    return states;
}

Json::Value action(int value)
{
    Json::Value inner(Json::objectValue);
    inner["action"] = value;
    return inner;
}

Json::Value motion(int act, int x, int y)
{
    Json::Value inner = action(act);
    inner["absolute"] = true;
    inner["dx"] = x;
    inner["dy"] = y;
    return inner;
}

// Waits for what the program's other threads do; the bound only keeps a
// broken program from hanging the run.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(OverlayPhone, APhoneDrivesTheOverlaysThroughTheServerAndGetsTheirStates)
{
    uiApp();
    plat::profile().setRoot("Vantorel", "ui_overlay_phone_tests");
    settings::writeInt(settings::kAutoHide, 1);
    settings::writeInt(settings::kShowCursor, 0);
    settings::writeInt(settings::kBrushSize, 6);

    std::uint32_t address = 0;
    PeerStack stack;
    ASSERT_TRUE(stack.start(address)) << "no local address to bind";
    stack.dispatcher()->attachWindows(&DialogInputWindows::instance());
    messageRoutes().attachWindows(&DialogRouteWindows::instance());
    const int cursorAtStart = plat::cursorDisplay().count();

    std::vector<std::string> states;
    bool overlaysGone = false;
    std::vector<QPoint> penStroke;
    {
        CCastora3Dlg dialog;
        appContext().mainWnd = dialog.windowId();
        std::thread phoneThread([&] {
            PhoneClient phone(address, 37373);
            EXPECT_TRUE(phone.connected());
            Json::Value info(Json::objectValue);
            info["mac"] = "02:00:00:00:00:01";
            phone.send(msg::MsgClientInfo, info);
            for (const std::string& s : nextStates(phone, 4))
                states.push_back(s);

            const auto exchange = [&](const char* className, int act, std::size_t expected) {
                phone.send(className, action(act));
                for (const std::string& s : nextStates(phone, expected))
                    states.push_back(s);
            };
            exchange(msg::MsgBrush, 1, 1);
            exchange(msg::MsgBrush, 1, 1);  // a repeated show reports again
            exchange(msg::MsgSpot, 1, 2);   // hides the pen overlay first
            exchange(msg::MsgSpot, 1, 1);   // the pen overlay's hide reports again, the spotlight not
            exchange(msg::MsgGlass, 1, 2);  // hides the spotlight first
            exchange(msg::MsgGlass, 0, 1);
            exchange(msg::MsgBrush, 1, 1);

            // The phone's pen: down, move, up, each handed to the overlay.
            phone.send(msg::MsgMotionEvent, motion(0, 100, 100));
            phone.send(msg::MsgMotionEvent, motion(2, 150, 120));
            phone.send(msg::MsgMotionEvent, motion(1, 200, 140));
            // One receiving thread, and the pen's up is sent, not posted: the
            // answer to what follows comes after the stroke has ended.
            exchange(msg::MsgGlass, 1, 1);
            phone.close();

            overlaysGone = eventually([] {
                const UiState& ui = appContext().uiState;
                return !ui.brushMode && !ui.spotMode && !ui.glassMode;
            });
            plat::postMessage(dialog.windowId(), WM_QUIT_APP, 0, 0);
        });
        dialog.run();
        phoneThread.join();
        if (!dialog.brushWindow()->strokes().empty())
            penStroke = dialog.brushWindow()->strokes().front().points;
        appContext().mainWnd = 0;
    }
    stack.freeServer();
    stack.freeDispatcher();

    EXPECT_EQ(states, (std::vector<std::string>{
                          "MsgDrawingBoardState:0", "MsgBrushState:0", "MsgSpotState:0", "MsgGlassState:0",
                          "MsgBrushState:1", "MsgBrushState:1",
                          "MsgBrushState:0", "MsgSpotState:1",
                          "MsgBrushState:0",
                          "MsgSpotState:0", "MsgGlassState:1",
                          "MsgGlassState:0",
                          "MsgBrushState:1",
                          "MsgGlassState:1",
                      }));
    EXPECT_EQ(penStroke, (std::vector<QPoint>{{100, 100}, {150, 120}, {200, 140}}));
    EXPECT_TRUE(overlaysGone);
    EXPECT_EQ(plat::cursorDisplay().count(), cursorAtStart);
}

}  // namespace
