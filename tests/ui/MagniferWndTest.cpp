// The magnifier as the phone and the teacher drive it: the still it paints,
// zoom steps from a receiving thread, panning by drag, and the reports and
// modes of its show and hide.
#include <gtest/gtest.h>

#include <thread>

#include "OverlayTestSupport.h"
#include "UiApp.h"
#include "platform/CursorDisplay.h"
#include "platform/testing/RecordingDevices.h"
#include "ui/MagniferWnd.h"

namespace {
using namespace castora3;
using overlaytest::ScreenSourceFor;
using overlaytest::TestEnv;

struct MagnifierTest : ::testing::Test {
    MagnifierTest()
    {
        uiApp();
        t.screen = {400, 300};
        plat::installCursorDisplay(std::make_shared<plat::testing::RecordingCursorDisplay>());
    }
    ~MagnifierTest() override { plat::installCursorDisplay(nullptr); }
    TestEnv t;
    int grabs = 0;
    ScreenSourceFor screen{[this](std::string*) {
        ++grabs;
        return std::make_unique<overlaytest::PatternScreenSource>(400, 300);
    }};
};

// What the window paints, as red (x) and green (y) of the still at its top-left pixel.
QPoint shownTopLeft(MagniferWnd& w)
{
    QImage shown(w.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    w.render(&shown);
    const QColor c = shown.pixelColor(0, 0);
    return QPoint(c.red(), c.green());
}

TEST_F(MagnifierTest, PaintsTheStillMagnifiedAndPansByDrag)
{
    MagniferWnd w(t.env());
    w.show(true);
    ASSERT_FALSE(w.picture().isNull());
    EXPECT_EQ(w.viewCentre(), QPoint(200, 150));
    // Zoom 2 over 400 x 300: the rectangle (100, 75, 200, 150) fills the window.
    const QPoint first = shownTopLeft(w);
    EXPECT_NEAR(first.x(), 100, 1);
    EXPECT_NEAR(first.y(), 75, 1);

    w.leftButtonDown({200, 150});
    w.mouseMovedTo({240, 150});
    EXPECT_EQ(w.viewCentre(), QPoint(190, 150));
    w.leftButtonUp();
    w.mouseMovedTo({390, 150});
    EXPECT_EQ(w.viewCentre(), QPoint(190, 150));
    const QPoint panned = shownTopLeft(w);
    EXPECT_NEAR(panned.x(), 90, 1);
}

TEST_F(MagnifierTest, ZoomStepsFromAReceivingThreadRepaintOnTheWindowsThread)
{
    MagniferWnd w(t.env());
    w.show(true);
    std::thread receiver([&w] {
        for (int i = 0; i < 25; ++i)
            w.zoomBy(0.1f);
    });
    receiver.join();
    settle();
    EXPECT_EQ(w.zoom(), 4.0f);
    // Zoom 4: the rectangle (150, 113, 100, 75).
    const QPoint shown = shownTopLeft(w);
    EXPECT_NEAR(shown.x(), 150, 1);
    EXPECT_NEAR(shown.y(), 113, 1);

    // The zoom is kept from one show to the next.
    w.show(false);
    w.show(true);
    EXPECT_EQ(w.zoom(), 4.0f);
}

TEST_F(MagnifierTest, ReportsOnlyChangesAndItsHideClearsOnlyItsOwnMode)
{
    MagniferWnd w(t.env());
    t.ui.brushMode = true;  // a pen overlay shown beneath
    w.show(true);
    w.show(true);
    EXPECT_EQ(grabs, 1);
    EXPECT_TRUE(t.ui.glassMode);
    EXPECT_TRUE(w.isVisible());
    w.show(false);
    w.show(false);
    EXPECT_FALSE(t.ui.glassMode);
    EXPECT_TRUE(t.ui.brushMode);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(t.reports, (std::vector<std::string>{"MsgGlassState:1", "MsgGlassState:0"}));
}

}  // namespace
