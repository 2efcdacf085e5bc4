// The pen pane against a recording board: what reaches the canvas at start
// and after each choice, its layout, and which box takes the clicks.
#include <gtest/gtest.h>

#include "PaneFakes.h"
#include "panes/BoardPalette.h"
#include "panes/PaneBrush.h"

using namespace inkboard;

namespace {

// The constructor runs the posted messages, so the pen the pane hands over at construction has
// reached the board before any test body starts.
struct PenPaneFixture : ::testing::Test {
    PenPaneFixture() { panetest::runPosted(); }
    // Button positions are relative to their box, so the box origin is added to reach pane
    // coordinates.
    QPoint inBox(FakeButtonBox& box, int index) {
        const FakeButton& b = *box.buttons()[index];
        return QPoint(box.x + b.x + b.width / 2, box.y + b.y + b.height / 2);
    }
    // Aims at the horizontal centre, 5 pixels above the button's bottom: for kind 0 at (18, 138,
    // 32, 100) that is (34, 233).
    QPoint onPenButton(int kind) {
        const MyButton2& b = pane.penButton(kind);
        return QPoint(b.x + b.width / 2, b.y + b.height - 5);
    }
    void clickAt(QPoint at) { panetest::click(pane, at); }
    // Assumes at least one pen has been handed, which construction guarantees.
    const PenChoice& handed() { return board.pens.back(); }

    panetest::FakeClock clock;
    panetest::RecordingBoard board;
    PaneBrush pane{nullptr, board, clock.fn()};
};

TEST_F(PenPaneFixture, HandsThePlainBlackPenOfWidth6AtStartWithoutShowing) {
    EXPECT_FALSE(pane.isVisible());
    ASSERT_EQ(board.pens.size(), 1u);
    EXPECT_EQ(handed().kind, 0);
    EXPECT_EQ(handed().color, 0xFF000000u);
    EXPECT_NEAR(handed().width, 6.0f, 1e-5);
    EXPECT_EQ(handed().picture, nullptr);
    FakeButtonBox& palette = pane.paletteBox();
    // The palette frame starts on the black swatch, matching the black pen handed at start.
    EXPECT_EQ(QPoint(palette.frameX, palette.frameY), QPoint(162, 201)) << "on the black swatch";
    EXPECT_TRUE(pane.penButton(0).isChecked());
    EXPECT_EQ(pane.penButton(0).slideOffset, 40);
}

TEST_F(PenPaneFixture, LaysOutThePanel) {
    EXPECT_EQ(pane.size(), QSize(528, 260));
    const FakeButtonBox& palette = pane.paletteBox();
    // The palette and stamp box occupy the same rectangle; the stamp test shows only one of them
    // is visible at a time.
    EXPECT_EQ(QRect(palette.x, palette.y, palette.width, palette.height), QRect(327, 4, 201, 240));
    EXPECT_EQ(QRect(pane.stampBox().x, pane.stampBox().y, 201, 240), QRect(327, 4, 201, 240));
    const Slider& s = pane.widthSlider();
    EXPECT_EQ(QRect(s.x, s.y, s.width, s.height), QRect(6, 33, 251, 10));
    EXPECT_EQ(s.knobSize, 30);
    const int lefts[] = {18, 72, 126, 180, 234, 288};
    for (int kind = 0; kind < PaneBrush::kKinds; ++kind) {
        const MyButton2& b = pane.penButton(kind);
        EXPECT_EQ(QRect(b.x, b.y, b.width, b.height), QRect(lefts[kind], 138, 32, 100)) << "kind " << kind;
    }
    const auto& stamps = pane.stampBox().buttons();
    EXPECT_EQ(QRect(stamps[4]->x, stamps[4]->y, stamps[4]->width, stamps[4]->height), QRect(74, 64, 52, 52));
    const auto& textures = pane.textureBox().buttons();
    EXPECT_EQ(QRect(textures[3]->x, textures[3]->y, textures[3]->width, 72), QRect(110, 84, 72, 72));
    // Swatches carry alpha 0xFE, while the first test shows black handed to the board as
    // 0xFF000000: the pane hands an opaque colour.
    EXPECT_EQ(pane.paletteBox().buttons()[29]->color, 0xFE000000u) << "swatches are drawn with alpha 0xFE";
}

// The highlighter (kind 1) keeps the RGB and sets alpha 0x80; a palette click while it is chosen
// keeps 0x80, and switching to kind 2 restores 0xFF.
TEST_F(PenPaneFixture, TheHighlighterIsHalfTransparentAndOtherKindsOpaque) {
    clickAt(inBox(pane.paletteBox(), 4));  // "#ff2b44"
    EXPECT_EQ(handed().color, 0xFFFF2B44u);
    clickAt(onPenButton(1));
    EXPECT_EQ(handed().kind, 1);
    EXPECT_EQ(handed().color, 0x80FF2B44u);
    clickAt(inBox(pane.paletteBox(), 0));  // "#ffa735"
    EXPECT_EQ(handed().color, 0x80FFA735u) << "a palette choice keeps the highlighter's alpha";
    clickAt(onPenButton(2));
    EXPECT_EQ(handed().color, 0xFFFFA735u);
    EXPECT_TRUE(pane.penButton(2).isChecked());
    EXPECT_FALSE(pane.penButton(1).isChecked());
    // The pane's timers slide the chosen button up and the others down.
    EXPECT_TRUE(panetest::waitFor([&] {
        return pane.penButton(2).slideOffset == 40 && pane.penButton(1).slideOffset == 0 &&
               pane.penButton(0).slideOffset == 0;
    }));
}

// Choosing the stamp kind first hands stamp 0 and shows the stamp box framed at (11, 6), hiding
// the palette.
TEST_F(PenPaneFixture, StampAndTexturePensTakeThePictureTheirBoxShowsFramed) {
    clickAt(onPenButton(PaneBrush::kStampKind));
    EXPECT_EQ(handed().kind, 4);
    EXPECT_EQ(handed().picture, board.stamps[0]);
    EXPECT_TRUE(pane.stampBox().visible);
    EXPECT_FALSE(pane.paletteBox().visible);
    EXPECT_EQ(QPoint(pane.stampBox().frameX, pane.stampBox().frameY), QPoint(11, 6));

    clickAt(inBox(pane.stampBox(), 3));
    EXPECT_EQ(handed().picture, board.stamps[3]);
    clickAt(onPenButton(PaneBrush::kTextureKind));
    EXPECT_EQ(handed().picture, board.textures[0]) << "a stamp is not a texture";
    EXPECT_TRUE(pane.textureBox().visible);
    EXPECT_FALSE(pane.stampBox().visible);

    clickAt(onPenButton(PaneBrush::kStampKind));
    EXPECT_EQ(handed().picture, board.stamps[3]) << "the stamp the box shows framed";
    clickAt(onPenButton(0));
    EXPECT_EQ(handed().picture, board.stamps[3]) << "other kinds keep the picture, unused";
    EXPECT_TRUE(pane.paletteBox().visible);
}

// Because the boxes overlap, clicks at a swatch's place go to whatever stamp button lies there;
// swatch 29's place has none, so no pen is handed.
TEST_F(PenPaneFixture, WithTheStampBoxShowingPaletteClicksReachOnlyStamps) {
    clickAt(onPenButton(PaneBrush::kStampKind));
    const std::size_t before = board.pens.size();
    // The black swatch's place holds no stamp button: nothing happens.
    clickAt(inBox(pane.paletteBox(), 29));
    EXPECT_EQ(board.pens.size(), before);
    // Where the second swatch is, the first stamp is.
    clickAt(inBox(pane.paletteBox(), 1));
    EXPECT_EQ(handed().picture, board.stamps[0]);
    EXPECT_EQ(handed().color, 0xFF000000u);
}

// Width is 57 × (x − 21) / 221 + 1: x 21 gives 1, x 241 gives about 57.74 and x 131 about 29.37.
TEST_F(PenPaneFixture, TheSliderGivesWidthsFrom1To58) {
    Slider& s = pane.widthSlider();
    struct Case {
        QPoint at;
        float width;
    };
    // The track runs from x 21 over 221 pixels.
    for (Case c : {Case{{21, 38}, 1.0f}, Case{{241, 38}, 57.0f * (220.0f / 221.0f) + 1},
                   Case{{21 + 221 / 2, 38}, 57.0f * (110.0f / 221.0f) + 1}}) {
        clickAt(c.at);
        EXPECT_NEAR(handed().width, c.width, 1e-4) << c.at.x();
    }
    // Drag the knob from 1/2 of the track by 22 pixels.
    clickAt({21 + 110, 38});
    // The knob is 30 pixels square, so +15 reaches its centre.
    const QPoint knob(s.knobX() + 15, s.knobY() + 15);
    panetest::mouse(pane, QEvent::MouseButtonPress, knob);
    panetest::mouse(pane, QEvent::MouseMove, knob + QPoint(22, 0));
    panetest::mouse(pane, QEvent::MouseButtonRelease, knob + QPoint(22, 0));
    panetest::runPosted();
    // Starting from 110/221, dragging 22 pixels gives 57 × 132 / 221 + 1, about 35.05.
    EXPECT_NEAR(handed().width, 57.0f * (110.0f / 221.0f + 22.0f / 221.0f) + 1, 1e-4);
    EXPECT_FALSE(s.pressed);
    // Dragged past the end: 58.
    const QPoint end(s.knobX() + 15, s.knobY() + 15);
    panetest::mouse(pane, QEvent::MouseButtonPress, end);
    // No move event is sent: the release position alone carries the value past 1, where it clamps,
    // giving 58.
    panetest::mouse(pane, QEvent::MouseButtonRelease, end + QPoint(400, 0));
    panetest::runPosted();
    EXPECT_FLOAT_EQ(handed().width, 58.0f);
}

TEST_F(PenPaneFixture, ThePreviewShowsTheColourAtTheWidth) {
    clickAt(inBox(pane.paletteBox(), 12));  // "#2a98ff"
    pane.redraw();
    const QImage& shown = pane.pushedImage();
    // The preview dot is centred at (289, 38); 10 pixels right lies outside a 6 pixel dot, so that
    // pixel differs.
    const QPoint centre(257 + 32, 6 + 32);
    EXPECT_EQ(shown.pixel(centre), 0xFF2A98FFu);
    EXPECT_NE(shown.pixel(centre + QPoint(10, 0)), 0xFF2A98FFu) << "a 6 pixel dot";
}

}  // namespace
