// The pane widgets against a recording host: clicks, the pen button's slide,
// the box frame's glide and the slider's rules.
#include <gtest/gtest.h>

#include <set>

#include "PaneFakes.h"
#include "panes/FakeButton.h"
#include "panes/FakeButtonBox.h"
#include "panes/MyButton2.h"
#include "panes/Slider.h"

using namespace inkboard;
using panetest::Post;
using panetest::RecordingHost;

namespace {

// Buttons are checkable unless told otherwise.
std::unique_ptr<FakeButton> button(int x, int y, int w, int h, bool checkable = true) {
    auto b = std::make_unique<FakeButton>();
    b->setRect(x, y, w, h);
    b->checkable = checkable;
    return b;
}

// The press must fall in [x, x + width), so x 9 and x 30 miss a button at 10 of width 20; the
// release may be anywhere. A click posts WM_WIDGET_CLICK carrying the button and 0, and the
// pressed flag is always cleared.
TEST(FakeButton, PressInsideThenReleaseAnywhereIsOneClick) {
    RecordingHost host;
    auto b = button(10, 10, 20, 20);
    b->host = &host;

    struct Case {
        const char* what;
        bool enabled;
        QPoint press, release;
        bool clicks;
    };
    const Case cases[] = {
        {"press inside, release inside", true, {15, 15}, {15, 15}, true},
        {"press inside, release far outside", true, {10, 29}, {300, -40}, true},
        {"release without a press inside", true, {9, 15}, {15, 15}, false},
        {"right edge is outside", true, {30, 15}, {15, 15}, false},
        {"disabled", false, {15, 15}, {15, 15}, false},
    };
    for (const Case& c : cases) {
        host.posts.clear();
        b->enabled = c.enabled;
        b->onMouseDown(c.press.x(), c.press.y());
        b->onMouseUp(c.release.x(), c.release.y());
        EXPECT_EQ(host.posts.size(), c.clicks ? 1u : 0u) << c.what;
        if (c.clicks) EXPECT_EQ(host.posts[0], (Post{WM_WIDGET_CLICK, widgetParam(b.get()), 0})) << c.what;
        EXPECT_FALSE(b->pressed) << c.what;
    }
}

TEST(FakeButton, OnlyACheckableButtonChecks) {
    auto plain = button(0, 0, 10, 10, false);
    plain->setChecked(true);
    EXPECT_FALSE(plain->isChecked());
    auto checkable = button(0, 0, 10, 10, true);
    checkable->setChecked(true);
    EXPECT_TRUE(checkable->isChecked());
}

// With padding 5 the 10 × 10 picture covers 5 to 14, so (1, 1) shows only the highlight.
TEST(FakeButton, DrawsHighlightAndTurnsADisabledPictureGrey) {
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(qRgb(200, 0, 0));
    auto b = button(0, 0, 20, 20);
    b->padding = 5;
    b->setImage(std::make_unique<QImage>(red));
    b->checked = true;

    QImage out(20, 20, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter g(&out);
        b->draw(g);
    }
    EXPECT_EQ(out.pixel(1, 1), qPremultiply(FakeButton::kHighlight)) << "checked: highlight outside the picture";
    EXPECT_EQ(out.pixel(10, 10), qRgb(200, 0, 0));

    b->enabled = false;
    b->checked = false;
    out.fill(Qt::transparent);
    {
        QPainter g(&out);
        b->draw(g);
    }
    EXPECT_EQ(qAlpha(out.pixel(1, 1)), 0);
    // Disabled, each channel becomes 0.3 × (200 + 0 + 0) = 60.
    EXPECT_EQ(out.pixel(10, 10), qRgb(60, 60, 60)) << "0.3 x (200 + 0 + 0) on every channel";
}

// Checking starts a 20 ms timer on the host; each tick moves 5 pixels, so 8 ticks reach 40 and the
// timer stops itself. onTimer answers true only for the button's own id.
TEST(MyButton2, SlidesUpInTicksOfATwentiethAndBack) {
    RecordingHost host;
    MyButton2 b;
    b.host = &host;
    b.checkable = true;
    b.setRect(0, 0, 32, 100);

    b.setChecked(true);
    ASSERT_TRUE(host.running(b.timerId()));
    EXPECT_EQ(host.timers[b.timerId()], 20);
    int ticks = 0;
    while (host.running(b.timerId()) && ticks < 50) {
        EXPECT_TRUE(b.onTimer(b.timerId()));
        ++ticks;
    }
    EXPECT_EQ(ticks, 8);
    EXPECT_EQ(b.slideOffset, 40);
    EXPECT_FALSE(b.onTimer(b.timerId() + 1)) << "another widget's timer";

    b.setChecked(true);
    EXPECT_FALSE(host.running(b.timerId())) << "no change, no slide";
    b.setChecked(false);
    for (ticks = 0; host.running(b.timerId()) && ticks < 50; ++ticks) b.onTimer(b.timerId());
    EXPECT_EQ(ticks, 8);
    EXPECT_EQ(b.slideOffset, 0);
}

// With no picture the height is 0; a 46 × 144 picture scaled to width 32 gives 144 × 32 / 46 ≈
// 100.
TEST(MyButton2, HeightAtWidth32FollowsThePicture) {
    MyButton2 b;
    EXPECT_EQ(b.heightForWidth32(), 0);
    b.setImage(std::make_unique<QImage>(46, 144, QImage::Format_ARGB32));
    EXPECT_EQ(b.heightForWidth32(), 100);
}

// The host keys timers by id alone, so two widgets sharing an id would stop each other's timers.
TEST(WidgetTimers, EveryWidgetHasItsOwnId) {
    std::set<unsigned> ids;
    std::vector<std::unique_ptr<FakeButton>> buttons;
    for (int i = 0; i < 100; ++i) {
        buttons.push_back(std::make_unique<MyButton2>());
        ids.insert(buttons.back()->timerId());
    }
    EXPECT_EQ(ids.size(), 100u);
}

// The box sits at (100, 50); its buttons lie at x 10, 70 and 130, y 20, in box coordinates.
struct BoxFixture : ::testing::Test {
    BoxFixture() {
        box.setRect(100, 50, 200, 100);
        box.host = &host;
        for (int i = 0; i < 3; ++i) box.add(button(10 + 60 * i, 20, 40, 40));
    }
    FakeButton& at(int i) { return *box.buttons()[i]; }
    // Ticks until the host's timer stops, capped at 100 so a timer that never stops cannot hang
    // the test.
    int glide(unsigned id) {
        int ticks = 0;
        while (host.running(id) && ticks < 100) {
            EXPECT_TRUE(box.onTimer(id));
            ++ticks;
        }
        return ticks;
    }
    RecordingHost host;
    FakeButtonBox box;
};

// The frame starts at (−1, 0), so the steps are 131 / 5 = 26 and 20 / 5 = 4. After five ticks x is
// 129; a sixth would reach 155, so it snaps to 130. The selected button's own timer id drives the
// glide.
TEST_F(BoxFixture, FirstChoiceGlidesFromNowhereInFifthsAndSnapsAtTheEnd) {
    EXPECT_EQ(box.frameWidth, 40);
    EXPECT_EQ(at(0).host, &host);
    box.select(&at(2));
    EXPECT_EQ(host.posts, (std::vector<Post>{{WM_BOX_SELECT, widgetParam(&box), 2}}));
    EXPECT_TRUE(at(2).isChecked());
    EXPECT_EQ(box.stepX, (130 - -1) / 5);
    EXPECT_EQ(box.stepY, 20 / 5);
    box.onTimer(at(2).timerId());
    EXPECT_EQ(QPoint(box.frameX, box.frameY), QPoint(-1 + 26, 4));
    EXPECT_EQ(glide(at(2).timerId()) + 1, 6) << "the sixth tick would pass the target: it snaps";
    EXPECT_EQ(QPoint(box.frameX, box.frameY), QPoint(130, 20));
    EXPECT_EQ(box.framedIndex(), 2);
}

// From 130 to 10 the step is −120 / 5 = −24, which lands exactly in 5 ticks.
TEST_F(BoxFixture, GlidesFromTheCheckedButtonAndUnchecksIt) {
    box.select(&at(2));
    glide(at(2).timerId());
    box.select(&at(0));
    EXPECT_FALSE(at(2).isChecked());
    EXPECT_TRUE(at(0).isChecked());
    EXPECT_EQ(box.stepX, -24);
    EXPECT_EQ(glide(at(0).timerId()), 5);
    EXPECT_EQ(box.frameX, 10);
}

// From 13 to 10, −3 / 5 truncates to 0, so the frame cannot move and snaps on its first tick.
TEST_F(BoxFixture, AStepShorterThanOnePixelSnapsOnTheNextTick) {
    // Buttons 3 pixels apart: one fifth rounds to 0 both ways.
    box.add(button(13, 23, 40, 40));
    box.select(&at(3));
    glide(at(3).timerId());
    box.select(&at(0));
    EXPECT_EQ(box.stepX, 0);
    EXPECT_EQ(glide(at(0).timerId()), 1);
    EXPECT_EQ(QPoint(box.frameX, box.frameY), QPoint(10, 20));
}

// A button not in the box is ignored; a hidden box ignores selection and the mouse.
TEST_F(BoxFixture, StrangersAndAHiddenBoxChangeNothing) {
    auto stranger = button(0, 0, 10, 10);
    box.select(stranger.get());
    box.visible = false;
    box.select(&at(1));
    box.onMouseDown(100 + 15, 50 + 25);
    box.onMouseUp(100 + 15, 50 + 25);
    EXPECT_TRUE(host.posts.empty());
    EXPECT_FALSE(at(1).isChecked());
    EXPECT_FALSE(box.onTimer(stranger->timerId()));
}

// (175, 75) becomes (75, 25) in the box, inside button 1's span 70 to 110; the release at (0, 0)
// still clicks because a release may be anywhere.
TEST_F(BoxFixture, ForwardsThePointerInBoxCoordinates) {
    box.onMouseDown(100 + 75, 50 + 25);  // inside button 1 at (70, 20)
    box.onMouseUp(0, 0);
    EXPECT_EQ(host.posts, (std::vector<Post>{{WM_WIDGET_CLICK, widgetParam(&at(1)), 0}}));
}

// placeFrameOn puts the frame on button 2 at once, without a glide; the pixel tested lies on the
// frame's left edge at box x 130.
TEST_F(BoxFixture, DrawsTheRedFrameOnlyOnceItHasAPlace) {
    QImage out(320, 200, QImage::Format_ARGB32_Premultiplied);
    const auto frameShown = [&] {
        out.fill(Qt::transparent);
        QPainter g(&out);
        box.draw(g);
        g.end();
        return out.pixel(100 + 130, 50 + 40) == qRgb(255, 0, 0);  // left edge of the frame on button 2
    };
    EXPECT_FALSE(frameShown());
    box.placeFrameOn(2);
    EXPECT_TRUE(frameShown());
}

// The same geometry as the pen pane's width slider: the track starts at 6 + 30 / 2 = 21 and spans
// 251 − 30 = 221.
struct SliderFixture : ::testing::Test {
    SliderFixture() {
        s.x = 6, s.y = 33, s.width = 251, s.height = 10, s.knobSize = 30;
        s.host = &host;
    }
    RecordingHost host;
    Slider s;
};

// A press on the track jumps the value there, 110 / 221, and posts WM_SLIDER_CHANGED with zero
// parameters; later drags are ignored because the knob was not pressed.
TEST_F(SliderFixture, AClickOnTheTrackMovesTheValueThereAtOnce) {
    ASSERT_EQ(s.trackLeft(), 21);
    ASSERT_EQ(s.trackWidth(), 221);
    s.press(21 + 221 / 2, 38);
    EXPECT_TRUE(s.pressed);
    EXPECT_FALSE(s.onKnob);
    EXPECT_FLOAT_EQ(s.value, 110.0f / 221.0f);
    EXPECT_EQ(host.posts, (std::vector<Post>{{WM_SLIDER_CHANGED, 0, 0}}));
    s.drag(300, 38);
    EXPECT_FLOAT_EQ(s.value, 110.0f / 221.0f) << "a track press does not drag";
}

// Horizontal movement alone changes the value, by dx / 221, clamped to 0 to 1; setValue(−3) clamps
// to 0, the current value, so nothing is posted.
TEST_F(SliderFixture, TheKnobFollowsThePointerWithinZeroToOne) {
    s.value = 0.5f;
    const int kx = s.knobX() + 15, ky = s.knobY() + 15;
    s.press(kx, ky);
    ASSERT_TRUE(s.onKnob);
    EXPECT_TRUE(host.posts.empty()) << "pressing the knob moves nothing";
    s.drag(kx + 22, ky + 50);
    EXPECT_FLOAT_EQ(s.value, 0.5f + 22.0f / 221.0f);
    s.drag(kx + 1000, ky);
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    s.drag(kx - 1000, ky);
    EXPECT_FLOAT_EQ(s.value, 0.0f);
    host.posts.clear();
    s.setValue(-3.0f);
    EXPECT_TRUE(host.posts.empty()) << "the same value again posts nothing";
}

// x 3 lies left of the track start at 21, and y 80 lies below the slider's 33 to 43 band.
TEST_F(SliderFixture, PressesOffTheTrackAreIgnored) {
    s.press(3, 38);     // left of the track
    s.press(100, 80);   // below it
    EXPECT_FALSE(s.pressed);
    EXPECT_TRUE(host.posts.empty());
}

}  // namespace
