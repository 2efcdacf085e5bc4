// The pen overlay as the phones and the teacher use it, read back from the
// picture it hands to the window: the veil, strokes in the phone's colour,
// erasing back to the veil, the close button, the reports, and which clicks
// close it or draw while the phone's pen is down.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "OverlayTestSupport.h"
#include "UiApp.h"
#include "bedrock/Bedrock.h"
#include "SettleUntil.h"
#include "platform/ScreenSource.h"
#include "ui/BrushWnd.h"
#include "ui/SpotlightWnd.h"

namespace {
using namespace castora3;
using overlaytest::onTheDisplay;
using overlaytest::TestEnv;

QRgb straight(const BrushWnd& w, int x, int y)
{
    return w.pushedImage().pixelColor(x, y).rgba();
}

constexpr QRgb kVeil = 0x14FFFFFF;

// A stroke from the phone's pen along y, redrawn as it goes.
void remoteLine(BrushWnd& w, TestEnv& t, int y, int fromX, int toX)
{
    w.remotePen(fromX, y, true, false);
    t.now += 100;
    w.remotePen((fromX + toX) / 2, y, false, false);
    w.remotePen(toX, y, false, true);
}

TEST(BrushWnd, VeilCloseButtonAndOpaqueStrokesInThePhonesColour)
{
    uiApp();
    TestEnv t;
    BrushWnd w(t.env());
    w.show(true);
    ASSERT_EQ(w.pushedImage().size(), QSize(320, 200));
    EXPECT_EQ(w.pushedAlpha(), 255);
    EXPECT_EQ(straight(w, 100, 100), kVeil);
    const QRect close = w.closeRect();
    EXPECT_EQ(close, QRect(320 - 40 - 2, 2, 40, 40));
    const QPoint cross = close.center() + QPoint(1, 1);  // where the close picture's two strokes meet
    EXPECT_EQ(straight(w, cross.x(), cross.y()), 0xFFFFFFFF);

    struct Colour {
        std::intptr_t sent;
        QRgb drawn;
    };
    int y = 40;
    for (const Colour c : {Colour{0x0000FF00, 0xFF00FF00}, Colour{0x80FF0000, 0xFFFF0000}}) {
        w.setColor(c.sent);
        remoteLine(w, t, y, 40, 200);
        EXPECT_EQ(w.strokes().back().colour, c.drawn);
        EXPECT_EQ(straight(w, 120, y), c.drawn) << std::hex << c.sent;
        y += 40;
    }

    // An eraser line across the red stroke and across the close button: the
    // veil comes back, the button stays.
    w.erase({{120, 60}, {120, 110}}, 20);
    w.erase({{230, 22}, {319, 22}}, 30);
    w.present();
    EXPECT_EQ(straight(w, 120, 80), kVeil);
    EXPECT_EQ(straight(w, 160, 80), 0xFFFF0000);
    EXPECT_EQ(straight(w, 240, 22), kVeil);
    EXPECT_EQ(straight(w, cross.x(), cross.y()), 0xFFFFFFFF);
    EXPECT_EQ(w.strokes().size(), 2u);  // erasing leaves the strokes as they were

    // No width erases nothing.
    w.erase({{160, 60}, {160, 110}}, 0);
    w.present();
    EXPECT_EQ(straight(w, 160, 80), 0xFFFF0000);
}

TEST(BrushWnd, EveryShowStartsEmptyAndEveryShowAndHideReports)
{
    uiApp();
    TestEnv t;
    BrushWnd w(t.env());
    w.show(true);
    EXPECT_TRUE(t.ui.brushMode);
    remoteLine(w, t, 100, 40, 200);
    ASSERT_NE(straight(w, 120, 100), kVeil);

    w.show(true);
    EXPECT_TRUE(w.strokes().empty());
    EXPECT_EQ(straight(w, 120, 100), kVeil);

    t.ui.penDown = true;
    w.show(false);
    EXPECT_FALSE(t.ui.brushMode);
    EXPECT_FALSE(t.ui.penDown);
    EXPECT_FALSE(w.isVisible());
    w.show(false);
    EXPECT_EQ(t.reports, (std::vector<std::string>{"MsgBrushState:1", "MsgBrushState:1", "MsgBrushState:0",
                                                   "MsgBrushState:0"}));
    // The phone's pen does nothing on a hidden overlay.
    w.remotePen(10, 10, true, false);
    w.remotePen(30, 10, false, true);
    EXPECT_TRUE(w.strokes().empty());
}

TEST(BrushWnd, WidthsAreHeldForDrawingWhateverIsStored)
{
    uiApp();
    TestEnv t;
    BrushWnd w(t.env());
    struct Width {
        int stored;
        int drawn;
    };
    for (const Width c : {Width{0, 1}, Width{-4, 1}, Width{5, 5}, Width{64, 64}, Width{200, 64}}) {
        t.brushSize = c.stored;
        w.show(true);
        EXPECT_EQ(w.penWidth(), c.drawn) << c.stored;
    }
    w.setPenWidth(100);
    EXPECT_EQ(w.penWidth(), 64);
    w.setPenWidth(0);
    EXPECT_EQ(w.penWidth(), 1);
}

TEST(BrushWnd, PhonesPenDrawsDotsAndRedrawsAtMostEvery60Ms)
{
    uiApp();
    TestEnv t;
    t.brushSize = 9;
    BrushWnd w(t.env());
    w.show(true);

    // A tap: two points, a dot in the pen's width.
    w.remotePen(50, 50, true, false);
    w.remotePen(50, 50, false, true);
    ASSERT_EQ(w.strokes().size(), 1u);
    EXPECT_EQ(w.strokes().back().points.size(), 2u);
    EXPECT_EQ(straight(w, 50, 50), 0xFFFF0000);
    EXPECT_EQ(straight(w, 53, 50), 0xFFFF0000);
    EXPECT_EQ(straight(w, 60, 50), kVeil);

    w.remotePen(20, 150, true, false);
    t.now += 30;
    w.remotePen(100, 150, false, false);
    EXPECT_EQ(w.currentStroke().points.size(), 2u);
    EXPECT_EQ(straight(w, 60, 150), kVeil);  // kept for the next redraw
    t.now += 31;
    w.remotePen(110, 150, false, false);
    EXPECT_EQ(straight(w, 60, 150), 0xFFFF0000);

    // The up ends the stroke; an up with none in progress adds nothing.
    w.remotePen(110, 150, false, true);
    w.remotePen(200, 10, false, true);
    EXPECT_EQ(w.strokes().size(), 2u);
}

TEST(BrushWnd, ThePressDecidesTheCloseClickAndTheLocalMouseWaitsForThePhonesPen)
{
    uiApp();
    TestEnv t;
    struct Click {
        const char* name;
        bool pressOnClose;
        bool releaseOnClose;
        bool penDown;
        bool stillShown;
        std::size_t strokes;
    };
    const Click clicks[] = {
        {"press on the button, release elsewhere", true, false, false, false, 1},
        {"press elsewhere, release on the button", false, true, false, true, 1},
        {"press on the button while the pen is down", true, true, true, false, 0},
        {"a line while the pen is down", false, false, true, true, 0},
        {"a line", false, false, false, true, 1},
    };
    for (const Click& c : clicks) {
        BrushWnd w(t.env());
        w.show(true);
        const QPoint onClose = w.closeRect().center();
        const QPoint elsewhere(60, 120);
        t.ui.penDown = c.penDown;
        w.leftButtonDown(c.pressOnClose ? onClose : elsewhere);
        w.mouseMovedTo(QPoint(100, 100));
        w.leftButtonUp(c.releaseOnClose ? onClose : elsewhere + QPoint(5, 5));
        EXPECT_EQ(w.isVisible(), c.stillShown) << c.name;
        EXPECT_EQ(w.strokes().size(), c.strokes) << c.name;
        t.ui.penDown = false;
    }
}

TEST(BrushWnd, TheWindowsOwnMouseEventsDraw)
{
    uiApp();
    TestEnv t;
    BrushWnd w(t.env());
    w.show(true);
    const auto send = [&w](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    send(QEvent::MouseButtonPress, {40, 120}, Qt::LeftButton);
    send(QEvent::MouseMove, {120, 120}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {200, 120}, Qt::NoButton);
    ASSERT_EQ(w.strokes().size(), 1u);
    EXPECT_EQ(w.strokes().back().points.size(), 3u);
    EXPECT_EQ(straight(w, 160, 120), 0xFFFF0000);
}

// The phone's own clicks make such mouse strokes: its eraser and its colour
// and width commands act on them as on any finished stroke.
TEST(BrushWnd, AFinishedMouseStrokeStaysErasedAndKeepsItsColour)
{
    uiApp();
    TestEnv t;
    BrushWnd w(t.env());
    w.show(true);
    w.leftButtonDown({40, 100});
    w.mouseMovedTo({120, 100});
    w.leftButtonUp({200, 100});
    ASSERT_EQ(w.strokes().size(), 1u);
    EXPECT_TRUE(w.currentStroke().points.empty());

    w.erase({{120, 60}, {120, 140}}, 20);
    w.present();
    EXPECT_EQ(straight(w, 120, 100), kVeil);
    w.setColor(0x000000FF);
    w.setPenWidth(20);
    w.present();
    EXPECT_EQ(straight(w, 120, 100), kVeil);
    EXPECT_EQ(straight(w, 160, 100), 0xFFFF0000);
    EXPECT_EQ(straight(w, 160, 106), kVeil);
}

TEST(BrushWnd, BuffersAndCloseButtonFollowTheScreenAtShow)
{
    uiApp();
    TestEnv t;
    BrushWnd w(t.env());
    w.show(true);
    t.screen = {200, 120};
    w.show(true);
    EXPECT_EQ(w.pushedImage().size(), QSize(200, 120));
    EXPECT_EQ(w.closeRect(), QRect(200 - 40 - 2, 2, 40, 40));
    EXPECT_EQ(w.geometry(), QRect(0, 0, 200, 120));
    const QPoint cross = w.closeRect().center() + QPoint(1, 1);
    EXPECT_EQ(straight(w, cross.x(), cross.y()), 0xFFFFFFFF);
}

TEST(BrushWnd, LinesLongerThanOneGoAreBoundedAndStrokesLoseNoPoint)
{
    uiApp();
    TestEnv t;
    BrushWnd w(t.env());
    w.show(true);
    std::vector<std::string> lines;
    bedrock::Logger logger;
    logger.setCapture([&](const std::string& line) { lines.push_back(line); });
    bedrock::setProcessLogger(&logger);

    // A phone's eraser line of a million corner-to-corner points: the leading
    // part within the budget is erased at once, the rest is dropped and logged.
    std::vector<BrushPointList::Point> zigzag;
    for (int i = 0; i < 1000000; ++i)
        zigzag.push_back(i % 2 ? BrushPointList::Point{319, 199} : BrushPointList::Point{0, 0});
    remoteLine(w, t, 100, 40, 280);
    w.erase(zigzag, 320);
    w.present();
    EXPECT_EQ(straight(w, 160, 100), kVeil);
    ASSERT_EQ(lines.size(), 1u);
    // 64 x (320 + 200) pixels hold 88 steps of 376.
    EXPECT_NE(lines[0].find("eraser line of 1000000 points cut to its first 89"), std::string::npos) << lines[0];
    bedrock::setProcessLogger(nullptr);

    // The phone's pen held down for 5000 moves: the stroke goes on as a new
    // one past the budget, from the point where the last one ended.
    w.clear();
    w.remotePen(10, 50, true, false);
    for (int i = 1; i < 5000; ++i)
        w.remotePen(10 + i % 300, 50 + i / 300, false, false);
    w.remotePen(10, 180, false, true);
    ASSERT_EQ(w.strokes().size(), 2u);
    const BrushStroke& first = w.strokes()[0];
    const BrushStroke& second = w.strokes()[1];
    EXPECT_EQ(first.points.size(), BrushWnd::kMaxLinePoints);
    EXPECT_EQ(second.points.front(), first.points.back());
    EXPECT_EQ(first.points.size() + second.points.size(), 5001u + 1u);
    EXPECT_EQ(straight(w, 10, 180), 0xFFFF0000);  // the end of the second part
    EXPECT_EQ(straight(w, 100, 55), 0xFFFF0000);  // the middle of the first
}

TEST(BrushWnd, ThePensRedrawIntervalCountsFromTheEndOfTheLastRedraw)
{
    uiApp();
    TestEnv t;
    t.brushSize = 9;
    // The clock as the overlay reads it, one reading after another: the
    // pen's down, a move 70 ms later whose redraw takes 100 ms, and a move 20 ms
    // after that redraw ended.
    std::vector<std::int64_t> readings = {1000, 1070, 1170, 1190, 1190};
    castora3::OverlayEnv env = t.env();
    env.nowMs = [&readings] {
        const std::int64_t now = readings.front();
        if (readings.size() > 1)
            readings.erase(readings.begin());
        return now;
    };
    BrushWnd w(std::move(env));
    w.show(true);
    w.remotePen(20, 100, true, false);
    w.remotePen(150, 100, false, false);
    EXPECT_EQ(straight(w, 100, 100), 0xFFFF0000);
    w.remotePen(300, 100, false, false);
    EXPECT_EQ(straight(w, 250, 100), kVeil);  // kept for the next redraw
    w.remotePen(300, 100, false, true);
    EXPECT_EQ(straight(w, 250, 100), 0xFFFF0000);
}

// Another program's topmost window shown over an overlay goes below it again
// at the overlay's next keep-on-top tick.
TEST(BrushWnd, PenOverlayAndSpotlightComeBackOnTopOfAWindowShownOverThem)
{
    uiApp();
    TestEnv t;
    BrushWnd brush(t.env());
    SpotlightWnd spot(t.env());
    const QPoint probe(150, 90);
    for (plat::LayeredWindow* overlay : {static_cast<plat::LayeredWindow*>(&brush), static_cast<plat::LayeredWindow*>(&spot)}) {
        overlay == &brush ? brush.show(true) : spot.show(true);
        ASSERT_TRUE(settleUntil([&] { return overlay->QWidget::isVisible(); }));
        settleAWhile();
        const QRgb expected = onTheDisplay(probe);  // what the overlay shows there

        QWidget other(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
        other.setGeometry(100, 50, 100, 80);
        other.setAutoFillBackground(true);
        other.setPalette(QPalette(Qt::green));
        other.show();
        ASSERT_TRUE(settleUntil([&] { return onTheDisplay(probe) == 0x00FF00; }));
        EXPECT_TRUE(settleUntil([&] { return onTheDisplay(probe) == expected; }, 8000))
            << "still covered: " << std::hex << onTheDisplay(probe);
        overlay == &brush ? brush.show(false) : spot.show(false);
    }
}

}  // namespace
