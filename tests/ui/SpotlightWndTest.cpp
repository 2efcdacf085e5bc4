// The spotlight read back from the picture it hands to the window: the dark
// surround, the veiled hole and its border, the zoomed still (and the veil
// alone without one), the band's strips; what survives a hide; the phone's
// moves; the cursor kept balanced with the magnifier's; and a window
// manager's close of any overlay taking that overlay's own hide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "OverlayTestSupport.h"
#include "UiApp.h"
#include "platform/CursorDisplay.h"
#include "platform/testing/RecordingDevices.h"
#include "ui/BrushWnd.h"
#include "ui/MagniferWnd.h"
#include "ui/SpotlightWnd.h"

namespace {
using namespace castora3;
using overlaytest::ScreenSourceFor;
using overlaytest::TestEnv;

constexpr QRgb kDark = 0xFA000000;
constexpr QRgb kVeil = 0x14FFFFFF;
constexpr QRgb kYellow = 0xFFFFFF00;

// Reads a pixel of the picture last handed to the window through QColor, so the value compared is
// non-premultiplied ARGB whatever format the image is stored in.
QRgb straight(const SpotlightWnd& w, int x, int y)
{
    return w.pushedImage().pixelColor(x, y).rgba();
}

// Builds a screen-source factory for ScreenSourceFor. Each call, that is each still taken, bumps
// *grabs when a counter is given, so a test can count grabs.
plat::ScreenSourceFactory fakeScreen(int w, int h, int* grabs = nullptr)
{
    return [w, h, grabs](std::string*) {
        if (grabs)
            ++*grabs;
        return std::make_unique<plat::FakeScreenSource>(w, h);
    };
}

// uiApp() runs first so that a QApplication exists before any window is built. The recording
// cursor display is installed for each test and removed in the destructor, so show and hide calls
// land only in this test's recorder.
struct SpotlightTest : ::testing::Test {
    SpotlightTest()
    {
        uiApp();
        t.screen = {800, 600};
        plat::installCursorDisplay(cursor);
    }
    ~SpotlightTest() override { plat::installCursorDisplay(nullptr); }
    TestEnv t;
    std::shared_ptr<plat::testing::RecordingCursorDisplay> cursor =
        std::make_shared<plat::testing::RecordingCursorDisplay>();
};

TEST_F(SpotlightTest, DarkSurroundVeiledHoleYellowBorderAndTheZoomedStill)
{
    ScreenSourceFor screen(fakeScreen(800, 600));
    SpotlightWnd w(t.env());
    w.show(true);
    ASSERT_EQ(w.pushedImage().size(), QSize(800, 600));
    // A circle of radius 240 around (400, 300): its outline crosses x 400 at y 60.
    EXPECT_EQ(straight(w, 10, 10), kDark);
    EXPECT_EQ(straight(w, 400, 300), kVeil);
    EXPECT_EQ(straight(w, 400, 75), kVeil);
    EXPECT_EQ(straight(w, 400, 60), kYellow);
    EXPECT_EQ(straight(w, 400, 55), kYellow);
    // 60 and 55 lie on the border, 75 just inside it and 45 beyond it. The border therefore covers
    // the circle's edge and a few pixels outside it.
    EXPECT_EQ(straight(w, 400, 45), kDark);

    // The first still of the fake screen: blue 37, green 218, red 1.
    w.toggleZoom();
    // Zoom fills the hole with the still and leaves the surround and the border as they were.
    EXPECT_EQ(straight(w, 400, 300), 0xFF01DA25);
    EXPECT_EQ(straight(w, 10, 10), kDark);
    EXPECT_EQ(straight(w, 400, 60), kYellow);
}

TEST_F(SpotlightTest, WithoutAStillZoomShowsTheVeilAlone)
{
    // The factory reports a failure and gives a null source, so no still exists when zoom turns
    // on.
    ScreenSourceFor screen([](std::string* error) -> std::unique_ptr<plat::ScreenSource> {
        if (error)
            *error = "no display";
        return nullptr;
    });
    SpotlightWnd w(t.env());
    w.show(true);
    w.toggleZoom();
    // Without a still, zoom drops the dark surround and the border as well: every sampled point,
    // the far corner included, reads as the veil.
    for (const QPoint p : {QPoint(10, 10), QPoint(400, 300), QPoint(400, 60), QPoint(799, 599)})
        EXPECT_EQ(straight(w, p.x(), p.y()), kVeil) << p.x() << "," << p.y();
}

TEST_F(SpotlightTest, ZoomedBandShowsTheHalfOfTheScreenItsCentreFollows)
{
    ScreenSourceFor screen([](std::string*) { return std::make_unique<overlaytest::PatternScreenSource>(800, 600); });
    SpotlightWnd w(t.env());
    w.show(true);
    // Two steps from the starting circle, through the square, reach the band.
    w.nextShape();
    w.nextShape();
    w.toggleZoom();
    ASSERT_EQ(w.shape(), SpotlightWnd::band);

    // The band lies from y 60 to 540; (200, 300) shows the still's (start + 100, 300),
    // whose red is its x and green its y, each modulo 256.
    struct Strip {
        int centreX;
        int red;
    };
    // With centre x 0 the still is shown from x 0, so (200, 300) reads red 100. With centre x 800
    // it is shown from 400, giving (400 + 100) % 256 = 244, so the shown half stays inside the
    // still at both ends. A tolerance of 2 allows for scaling.
    for (const Strip s : {Strip{0, 100}, Strip{800, (400 + 100) % 256}}) {
        w.leftButtonDown({s.centreX, 300});
        w.leftButtonUp({s.centreX, 300});
        const QColor shown = w.pushedImage().pixelColor(200, 300);
        EXPECT_NEAR(shown.red(), s.red, 2) << "centre x " << s.centreX;
        EXPECT_NEAR(shown.green(), 300 % 256, 2);
        EXPECT_EQ(shown.blue(), 0x40);
        EXPECT_EQ(shown.alpha(), 255);
    }
}

TEST_F(SpotlightTest, ShapeRadiusAndZoomSurviveAHideTheCentreDoesNotAndOnlyChangesReport)
{
    int grabs = 0;
    ScreenSourceFor screen(fakeScreen(800, 600, &grabs));
    SpotlightWnd w(t.env());

    // Hidden: the phone's keys change nothing.
    w.toggleZoom();
    w.nextShape();
    w.resize(true);
    // The defaults: no zoom, a circle, radius 240.
    EXPECT_FALSE(w.zoom());
    EXPECT_EQ(w.shape(), SpotlightWnd::circle);
    EXPECT_EQ(w.radius(), 240);

    w.show(true);
    // A second show(true) while already shown takes no new still and reports nothing.
    w.show(true);
    EXPECT_EQ(grabs, 1);
    EXPECT_TRUE(t.ui.spotMode);
    std::vector<int> shapes;
    // Shapes cycle circle, square, band and back to circle, starting from the current shape.
    for (int i = 0; i < 4; ++i) {
        w.nextShape();
        shapes.push_back(w.shape());
    }
    EXPECT_EQ(shapes, (std::vector<int>{SpotlightWnd::square, SpotlightWnd::band, SpotlightWnd::circle,
                                        SpotlightWnd::square}));
    // One resize(true) grows the radius from 240 to 260, which is seen after the next show.
    w.resize(true);
    w.toggleZoom();
    // The centre follows the drag while the button is held and ends where the button is released.
    w.leftButtonDown({100, 100});
    w.mouseMovedTo({150, 120});
    EXPECT_EQ(w.centre(), QPoint(150, 120));
    w.leftButtonUp({160, 130});
    EXPECT_EQ(w.centre(), QPoint(160, 130));

    w.show(false);
    // The repeated hide reports nothing, like the repeated show.
    w.show(false);
    EXPECT_FALSE(t.ui.spotMode);
    // Showing again takes a fresh still and puts the centre back at the screen's middle, while
    // shape, radius and zoom are kept.
    w.show(true);
    EXPECT_EQ(grabs, 2);
    EXPECT_EQ(w.centre(), QPoint(400, 300));
    EXPECT_EQ(w.radius(), 260);
    EXPECT_EQ(w.shape(), SpotlightWnd::square);
    EXPECT_TRUE(w.zoom());
    // Only real changes of state are reported, so three arrive: show, hide, show.
    EXPECT_EQ(t.reports, (std::vector<std::string>{"MsgSpotState:1", "MsgSpotState:0", "MsgSpotState:1"}));
}

TEST_F(SpotlightTest, ThePhonesMovesCountEverySecondOneAndStayOnTheScreen)
{
    ScreenSourceFor screen(fakeScreen(800, 600));
    SpotlightWnd w(t.env());
    w.show(true);
    // The phone's moves are applied only on every second non-zero call, so this first one is
    // dropped.
    w.moveBy(10, 0);
    EXPECT_EQ(w.centre(), QPoint(400, 300));
    w.moveBy(0, 0);  // not counted
    w.moveBy(10, 0);
    EXPECT_EQ(w.centre(), QPoint(410, 300));
    w.moveBy(-999, 7);  // skipped, whatever its deltas
    // This one is applied: 410 - 450 = -40 is held at the screen's left edge as 0, and y becomes
    // 300 - 3 = 297.
    w.moveBy(-450, -3);
    EXPECT_EQ(w.centre(), QPoint(0, 297));
}

TEST_F(SpotlightTest, CursorCountStaysBalancedWithTheMagnifierAndAtTheEnd)
{
    ScreenSourceFor screen(fakeScreen(800, 600));
    {
        SpotlightWnd spot(t.env());
        MagniferWnd glass(t.env());
        spot.show(true);
        spot.show(true);
        glass.show(true);
        glass.show(true);
        // Each shown overlay hides the cursor once, however often show(true) is repeated, so two
        // overlays give -2.
        EXPECT_EQ(cursor->count(), -2);
        spot.show(false);
        spot.show(false);
        EXPECT_EQ(cursor->count(), -1);
        glass.show(false);
        EXPECT_EQ(cursor->count(), 0);
        spot.show(true);
        glass.show(true);
    }  // the program's end with both shown
    EXPECT_EQ(cursor->count(), 0);
    // The recorder logs each call in order. The first two steps, both false, took the count to -2,
    // and the last two bring it back to 0 when the windows are destroyed.
    EXPECT_EQ(cursor->steps(), (std::vector<bool>{false, false, true, true, false, false, true, true}));
}

// Alt+F4 on a desktop: the window manager asks the window to close.
TEST_F(SpotlightTest, AWindowManagersCloseTakesEachOverlaysOwnHide)
{
    ScreenSourceFor screen(fakeScreen(800, 600));
    SpotlightWnd spot(t.env());
    MagniferWnd glass(t.env());
    BrushWnd brush(t.env());
    // Holds, for each overlay, the widget, calls to its own show and visibility, the mode flag it
    // sets, and the name of its state report.
    struct Overlay {
        QWidget& window;
        std::function<void(bool)> show;
        std::function<bool()> visible;
        std::function<bool()> mode;
        const char* state;
    };
    const Overlay overlays[] = {
        {spot, [&](bool on) { spot.show(on); }, [&] { return spot.isVisible(); }, [&] { return t.ui.spotMode.load(); },
         "MsgSpotState"},
        {glass, [&](bool on) { glass.show(on); }, [&] { return glass.isVisible(); },
         [&] { return t.ui.glassMode.load(); }, "MsgGlassState"},
        {brush, [&](bool on) { brush.show(on); }, [&] { return brush.isVisible(); },
         [&] { return t.ui.brushMode.load(); }, "MsgBrushState"},
    };
    for (const Overlay& o : overlays) {
        t.reports.clear();
        o.show(true);
        // The qualified call reads Qt's own visibility of the widget, apart from anything the
        // overlay class declares under that name.
        ASSERT_TRUE(o.window.QWidget::isVisible()) << o.state;
        // close() must go through the overlay's own hide. That clears the widget's visibility, its
        // own visible flag and its mode, and gives the cursor back.
        o.window.close();
        EXPECT_FALSE(o.window.QWidget::isVisible()) << o.state;
        EXPECT_FALSE(o.visible()) << o.state;
        EXPECT_FALSE(o.mode()) << o.state;
        EXPECT_EQ(cursor->count(), 0) << o.state;
        // Shown again by the phone, as after any hide.
        o.show(true);
        EXPECT_TRUE(o.window.QWidget::isVisible()) << o.state;
        o.show(false);
        const std::string name = o.state;
        // The close reports :0 like any hide, so four reports arrive: show, close, show, hide.
        EXPECT_EQ(t.reports, (std::vector<std::string>{name + ":1", name + ":0", name + ":1", name + ":0"}));
    }
}

}  // namespace
