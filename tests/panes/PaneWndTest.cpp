// The pane base: the 500 ms re-show rule on its clock, hiding on deactivation,
// Enter and Esc, the pop-up place, and the picture it pushes.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "PaneFakes.h"
#include "panes/PaneWnd.h"

using namespace inkboard;

namespace {

// A pane that paints a grey square in its middle and remembers its keys.
class SquarePane : public PaneWnd {
public:
    explicit SquarePane(PaneClock clock) : PaneWnd(nullptr, std::move(clock)) { resize(40, 30); }
    int paints = 0;

protected:
    void paintContent(QPainter& g, const QRect& client) override {
        ++paints;
        g.fillRect(client.adjusted(10, 10, -10, -10), QColor(128, 128, 128));
    }
};

struct PaneWndFixture : ::testing::Test {
    panetest::FakeClock clock;
    SquarePane pane{clock.fn()};
};

TEST_F(PaneWndFixture, ShowsAgainOnlyMoreThan500MsAfterHiding) {
    pane.show(true);
    ASSERT_TRUE(pane.isVisible());
    EXPECT_EQ(pane.paints, 1) << "showing redraws";
    pane.show(false);
    EXPECT_EQ(pane.lastHidden(), clock.now);

    struct Step {
        std::int64_t after;
        bool shows;
    };
    for (Step s : {Step{-1, false}, Step{0, false}, Step{500, false}, Step{501, true}}) {
        clock.now = pane.lastHidden() + s.after;
        pane.show(true);
        EXPECT_EQ(pane.isVisible(), s.shows) << s.after << " ms after hiding";
    }
    pane.show(false);
    clock.now += 100;
    pane.show(false);
    EXPECT_EQ(pane.lastHidden(), clock.now - 100) << "hiding a hidden pane records nothing";
}

TEST_F(PaneWndFixture, LosingTheActivationHidesIt) {
    pane.show(true);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&pane, &deactivate);
    EXPECT_FALSE(pane.isVisible());
    EXPECT_EQ(pane.lastHidden(), clock.now);
    // The toggle right after (the click that took the focus) leaves it hidden.
    pane.popupAt(true, 300, 200);
    EXPECT_FALSE(pane.isVisible());
}

TEST_F(PaneWndFixture, EnterAndEscapeDoNothing) {
    pane.show(true);
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&pane, &press);
        EXPECT_TRUE(pane.isVisible());
    }
}

TEST_F(PaneWndFixture, PopsUpCentredAboveThePoint) {
    pane.popupAt(true, 300, 200);
    EXPECT_TRUE(pane.isVisible());
    EXPECT_EQ(pane.pos(), QPoint(300 - 20, 200 - 30));
    pane.popupAt(false, 0, 0);
    EXPECT_FALSE(pane.isVisible());
    EXPECT_EQ(pane.pos(), QPoint(280, 170)) << "hiding does not move it";
}

TEST_F(PaneWndFixture, PushesATransparentBasedPictureWithAlpha254) {
    pane.redraw();
    const QImage& pushed = pane.pushedImage();
    ASSERT_EQ(pushed.size(), QSize(40, 30));
    EXPECT_EQ(pane.pushedAlpha(), 254);
    EXPECT_EQ(pushed.pixel(0, 0), 0u) << "outside the content the picture stays clear";
    EXPECT_EQ(pushed.pixel(20, 15), qRgb(128, 128, 128));
    // The next picture is drawn aside; the one pushed before is not touched.
    const QImage first = pushed;
    pane.redraw();
    EXPECT_NE(pane.pushedImage().constBits(), first.constBits());
    EXPECT_EQ(pane.pushedImage(), first);
}

}  // namespace
