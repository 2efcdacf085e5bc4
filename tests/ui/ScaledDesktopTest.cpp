// A desktop scaled twice on a 1920x1080 screen: the phone is told the screen's
// real pixels and works in them everywhere: its taps land where it asks, its
// pen lights exactly its pixels and its spotlight sits where it moved it; the
// teacher's own mouse acts under the pointer, on the overlays and on the
// player's picture, and the magnifier shows the screen's middle in the middle.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QEvent>
#include <QScreen>
#include <QWindow>

#include "OverlayTestSupport.h"
#include "PhoneClient.h"
#include "ScaledDesktop.h"
#include "SettleUntil.h"
#include "media/MediaPlayer.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/MessageRoutes.h"
#include "net/PeerStack.h"
#include "net/Settings.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "ui/BrushWnd.h"
#include "ui/Castora3Dlg.h"
#include "ui/DialogInputWindows.h"
#include "ui/DialogRouteWindows.h"
#include "ui/MagniferWnd.h"
#include "ui/SpotlightWnd.h"
#include "ui/WindowMessages.h"

// After gtest: the X headers define macros (None, Bool) that break it.
#include "DesktopProbes.h"

namespace {
using namespace castora3;
using overlaytest::onTheDisplay;
using scaledtest::kScreenHeight;
using scaledtest::kScreenWidth;
using scaledtest::scaledApp;

constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kVeilShown = 0x141414;  // the veil as a bare X server shows it: premultiplied, opaque
constexpr QRgb kDarkShown = 0x000000;

// The points of a table whose display colour is not the one expected, as text.
struct Probe {
    QPoint at;
    QRgb shown;
};
std::string mismatches(const std::vector<Probe>& probes)
{
    const QImage display = grabScreenStill();  // one grab for the whole table
    if (display.isNull())
        return "no grab of the display";
    std::string text;
    for (const Probe& p : probes) {
        const QRgb seen = display.pixel(p.at) & 0xFFFFFF;
        if (seen != p.shown)
            text += "(" + std::to_string(p.at.x()) + "," + std::to_string(p.at.y()) + ") shows " +
                    QString::number(seen, 16).toStdString() + "; ";
    }
    return text;
}

void useOwnProfile()
{
    plat::profile().setRoot("Vantorel", "ui_scaled_desktop_tests");
    settings::writeInt(settings::kAutoHide, 1);
    settings::writeInt(settings::kShowCursor, 0);
    settings::writeInt(settings::kBrushSize, 6);
}

Json::Value pointerMove(bool absolute, int x, int y)
{
    Json::Value inner(Json::objectValue);
    inner["action"] = 4;
    inner["absolute"] = absolute;
    inner["dx"] = x;
    inner["dy"] = y;
    return inner;
}

Json::Value motion(int act, int x, int y)
{
    Json::Value inner = pointerMove(true, x, y);
    inner["action"] = act;
    return inner;
}

Json::Value action(int value)
{
    Json::Value inner(Json::objectValue);
    inner["action"] = value;
    return inner;
}

// Reads up to the next state report of that class; false when none comes.
bool awaitState(PhoneClient& phone, const char* className, int state)
{
    for (;;) {
        const PeerMessage m = phone.nextMessage();
        if (m.className.empty())
            return false;
        if (m.className == className && m.inner["state"].asInt() == state)
            return true;
    }
}

TEST(ScaledDesktop, APhoneWorksInTheScreensRealPixels)
{
    scaledApp();
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), scaledtest::kScale);
    useOwnProfile();

    std::uint32_t address = 0;
    PeerStack stack;
    ASSERT_TRUE(stack.start(address)) << "no local address to bind";
    stack.dispatcher()->attachWindows(&DialogInputWindows::instance());
    messageRoutes().attachWindows(&DialogRouteWindows::instance());

    QSize reported;
    std::vector<QPoint> asked, landed;
    std::string penStroke, spotlightHole;
    bool overlaysGone = false;
    {
        CCastora3Dlg dialog;
        appContext().mainWnd = dialog.windowId();
        std::thread phoneThread([&] {
            PhoneClient phone(address, 37373);
            const PeerMessage info = phone.nextMessage();
            EXPECT_EQ(info.className, msg::MsgServerInfo);
            reported = QSize(info.inner["screenWidth"].asInt(), info.inner["screenHeight"].asInt());
            Json::Value client(Json::objectValue);
            client["mac"] = "02:00:00:00:00:01";
            phone.send(msg::MsgClientInfo, client);
            EXPECT_TRUE(awaitState(phone, msg::MsgGlassState, 0));  // the last of the four first states

            // Taps where the phone thinks the screen's corner and a point of
            // its lower left are.
            for (const QPoint target : {QPoint(reported.width() - 1, reported.height() - 1),
                                        QPoint(reported.width() / 4, reported.height() * 3 / 4)}) {
                phone.send(msg::MsgMouseEvent, pointerMove(true, target.x(), target.y()));
                eventually([&] { return pointer() == target; });
                asked.push_back(target);
                landed.push_back(pointer());
            }

            // The pen: a stroke from (200, 300) to (600, 300), 6 pixels wide.
            phone.send(msg::MsgBrush, action(1));
            EXPECT_TRUE(awaitState(phone, msg::MsgBrushState, 1));
            phone.send(msg::MsgMotionEvent, motion(0, 200, 300));
            phone.send(msg::MsgMotionEvent, motion(2, 400, 300));
            phone.send(msg::MsgMotionEvent, motion(1, 600, 300));
            std::vector<Probe> pen;
            for (int x = 250; x <= 560; x += 10)
                pen.push_back({{x, 300}, kRed});
            for (const QPoint off : {QPoint(400, 306), QPoint(400, 294), QPoint(190, 300), QPoint(610, 300),
                                     QPoint(500, 600)})
                pen.push_back({off, kVeilShown});
            eventually([&] { return mismatches(pen).empty(); });
            penStroke = mismatches(pen);

            // The spotlight (radius 240) starts in the middle, (960, 540); the
            // phone moves it by (200, 100): every second move counts.
            phone.send(msg::MsgSpot, action(1));
            EXPECT_TRUE(awaitState(phone, msg::MsgSpotState, 1));
            phone.send(msg::MsgMouseEvent, pointerMove(false, 200, 100));
            phone.send(msg::MsgMouseEvent, pointerMove(false, 200, 100));
            const QPoint centre(1160, 640);
            std::vector<Probe> hole{{centre, kVeilShown}};
            for (const QPoint step : {QPoint(220, 0), QPoint(-220, 0), QPoint(0, 220), QPoint(0, -220)})
                hole.push_back({centre + step, kVeilShown});
            for (const QPoint step : {QPoint(260, 0), QPoint(-260, 0), QPoint(0, 260), QPoint(0, -260)})
                hole.push_back({centre + step, kDarkShown});
            eventually([&] { return mismatches(hole).empty(); });
            spotlightHole = mismatches(hole);
            phone.close();

            overlaysGone = eventually([] {
                const UiState& ui = appContext().uiState;
                return !ui.brushMode && !ui.spotMode && !ui.glassMode;
            });
            plat::postMessage(dialog.windowId(), WM_QUIT_APP, 0, 0);
        });
        dialog.run();
        phoneThread.join();
        appContext().mainWnd = 0;
    }
    stack.freeServer();
    stack.freeDispatcher();

    EXPECT_EQ(reported, QSize(kScreenWidth, kScreenHeight));
    EXPECT_EQ(landed, asked);
    EXPECT_EQ(penStroke, "");
    EXPECT_EQ(spotlightHole, "");
    EXPECT_TRUE(overlaysGone);
}

// The PC's own pointer, through the display as a user's hand moves it. A
// window reads where the display has the pointer while it handles a mouse
// event, so each step waits until a window has handled its event before the
// next one moves the pointer on; a step is false when none did.
class Hand {
public:
    Hand() : injector_(plat::systemInputInjector()) { qApp->installEventFilter(&handled_); }
    bool ready() const { return injector_ != nullptr; }
    bool moveTo(QPoint at) { return send(plat::kMouseMove, at, QEvent::MouseMove); }
    bool press(QPoint at) { return send(plat::kMouseMove | plat::kMouseLeftDown, at, QEvent::MouseButtonPress); }
    bool release(QPoint at) { return send(plat::kMouseMove | plat::kMouseLeftUp, at, QEvent::MouseButtonRelease); }

private:
    // Counts the events from the display that Qt hands to its windows and
    // widgets (not those Qt makes up itself, as on a window's showing); one
    // seen here has been handled once the event loop's turn that delivered
    // it ends.
    class HandledEvents : public QObject {
    public:
        int count(QEvent::Type type) const
        {
            const auto found = counts_.find(type);
            return found == counts_.end() ? 0 : found->second;
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->spontaneous())
                ++counts_[event->type()];
            return false;
        }

    private:
        std::map<QEvent::Type, int> counts_;
    };

    bool send(unsigned flags, QPoint at, QEvent::Type event)
    {
        const int before = handled_.count(event);
        injector_->sendMouse({flags | plat::kMouseAbsolute, at.x() * 65535 / kScreenWidth,
                              at.y() * 65535 / kScreenHeight, 0});
        return settleUntil([&] { return handled_.count(event) > before; });
    }
    std::shared_ptr<plat::InputInjector> injector_;
    HandledEvents handled_;
};

TEST(ScaledDesktop, TheTeachersMouseActsUnderThePointer)
{
    scaledApp();
    useOwnProfile();
    Hand hand;
    ASSERT_TRUE(hand.ready());
    OverlayEnv env = OverlayEnv::standard();
    env.report = nullptr;
    UiState ui;
    env.ui = &ui;

    {
        BrushWnd brush(env);
        brush.show(true);
        ASSERT_TRUE(settleUntil([&] { return brush.QWidget::isVisible(); }));
        settleAWhile();
        EXPECT_EQ(brush.pushedImage().size(), QSize(kScreenWidth, kScreenHeight));
        EXPECT_EQ(brush.windowHandle()->geometry().size() * scaledtest::kScale, QSize(kScreenWidth, kScreenHeight));

        // Odd pixels: the desktop's units hold two of them.
        ASSERT_TRUE(hand.press({101, 801}));
        ASSERT_TRUE(hand.moveTo({301, 801}));
        ASSERT_TRUE(hand.release({501, 801}));
        ASSERT_TRUE(settleUntil([&] { return brush.strokes().size() == 1; }));
        const std::vector<QPoint>& stroke = brush.strokes().front().points;
        EXPECT_EQ(stroke.front(), QPoint(101, 801));
        EXPECT_EQ(stroke.back(), QPoint(501, 801));
        settleUntil([&] { return onTheDisplay({301, 801}) == kRed; }, 5000);
        EXPECT_EQ(onTheDisplay({301, 801}), kRed);

        // The close button, at the screen's top right, is where it is shown.
        ASSERT_EQ(brush.closeRect().right(), kScreenWidth - 3);
        ASSERT_TRUE(hand.press(brush.closeRect().center()));
        ASSERT_TRUE(hand.release(brush.closeRect().center()));
        EXPECT_TRUE(settleUntil([&] { return !brush.isVisible(); }));
    }
    {
        SpotlightWnd spot(env);
        spot.show(true);
        ASSERT_TRUE(settleUntil([&] { return spot.QWidget::isVisible(); }));
        settleAWhile();
        ASSERT_TRUE(hand.press({701, 501}));
        ASSERT_TRUE(hand.moveTo({751, 521}));
        ASSERT_TRUE(hand.release({801, 541}));
        EXPECT_TRUE(settleUntil([&] { return spot.centre() == QPoint(801, 541); })) << spot.centre().x() << ","
                                                                                     << spot.centre().y();
        spot.show(false);
    }
}

TEST(ScaledDesktop, TheMagnifierShowsTheStillsMiddleInTheMiddle)
{
    scaledApp();
    useOwnProfile();
    OverlayEnv env = OverlayEnv::standard();
    env.report = nullptr;
    UiState ui;
    env.ui = &ui;
    MagniferWnd glass(env);
    {
        overlaytest::ScreenSourceFor pattern(
            [](std::string*) { return std::make_unique<overlaytest::PatternScreenSource>(kScreenWidth, kScreenHeight); });
        glass.show(true);
    }
    ASSERT_EQ(glass.picture().size(), QSize(kScreenWidth, kScreenHeight));
    ASSERT_TRUE(settleUntil([&] { return glass.QWidget::isVisible(); }));
    // Twice magnified around (960, 540): the screen's (x, y) shows the still's
    // (480 + x / 2, 270 + y / 2), whose red is x % 256 and green y % 256.
    const auto stillAt = [](QPoint screen) {
        const QPoint still(480 + screen.x() / 2, 270 + screen.y() / 2);
        return QRgb(still.x() % 256) << 16 | QRgb(still.y() % 256) << 8 | 0x40;
    };
    const std::vector<QPoint> points{{960, 540}, {10, 10}, {1900, 1060}};
    const auto differences = [&] {
        std::string text;
        for (const QPoint p : points) {
            const QRgb seen = onTheDisplay(p), expected = stillAt(p);
            const bool near = std::abs(qRed(seen) - qRed(expected)) <= 1 && std::abs(qGreen(seen) - qGreen(expected)) <= 1 &&
                              qBlue(seen) == qBlue(expected);
            if (!near)
                text += QString::number(seen, 16).toStdString() + " for " + QString::number(expected, 16).toStdString() + "; ";
        }
        return text;
    };
    settleUntil([&] { return differences().empty(); }, 5000);
    EXPECT_EQ(differences(), "");
    glass.show(false);
}

// A 4:3 live picture on the 16:9 screen is shown 1440 pixels wide from
// x = 240; the phones hear of clicks at its first and last pixels.
TEST(ScaledDesktop, ClicksOnThePlayersPictureReachThePhonesAtTheirPixel)
{
    scaledApp();
    Hand hand;
    ASSERT_TRUE(hand.ready());
    std::vector<Json::Value> presses;
    MediaPlayer::Links links;
    links.sendToAll = [](const char*, const Json::Value&) {};
    links.sendToIdentified = [&presses](const char* className, const Json::Value& inner) {
        if (std::string(className) == msg::MouseEvent && inner["event"].asInt() == plat::kMouseLeftDown + 0x8000)
            presses.push_back(inner);
    };
    MediaPlayer player(links);
    ASSERT_TRUE(player.openLive(320, 240, 1, 0));
    ASSERT_TRUE(settleUntil([&] { return player.isVisible(); }));
    settleAWhile();

    struct Click {
        QPoint at;
        double x, y;
    };
    const Click clicks[] = {
        {{241, 1}, 1.0 / 1440, 1.0 / 1080},
        {{1679, 1079}, 1439.0 / 1440, 1079.0 / 1080},
    };
    for (const Click& c : clicks) {
        presses.clear();
        ASSERT_TRUE(hand.press(c.at)) << c.at.x() << "," << c.at.y();
        ASSERT_TRUE(hand.release(c.at)) << c.at.x() << "," << c.at.y();
        settleUntil([&] { return !presses.empty(); }, 5000);
        ASSERT_EQ(presses.size(), 1u) << c.at.x() << "," << c.at.y();
        EXPECT_NEAR(presses[0]["x"].asDouble(), c.x, 1e-9) << c.at.x();
        EXPECT_NEAR(presses[0]["y"].asDouble(), c.y, 1e-9) << c.at.y();
    }
    player.stop();
}

}  // namespace
