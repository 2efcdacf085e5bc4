// The shape pane against a recording board.
#include <gtest/gtest.h>

#include "PaneFakes.h"
#include "panes/PaneShape.h"

using namespace inkboard;

namespace {

// As with the pen pane, the posted messages run first so the starting shape has reached the board.
struct ShapePaneFixture : ::testing::Test {
    ShapePaneFixture() { panetest::runPosted(); }
    void clickKind(int kind) {
        const FakeButton& b = pane.shapeButton(kind);
        panetest::click(pane, QPoint(b.x + b.width / 2, b.y + b.height / 2));
    }
    const ShapeChoice& handed() { return board.shapes.back(); }

    panetest::FakeClock clock;
    panetest::RecordingBoard board;
    PaneShape pane{nullptr, board, clock.fn()};
};

TEST_F(ShapePaneFixture, HandsABlackLineOfWidth6AtStart) {
    ASSERT_EQ(board.shapes.size(), 1u);
    EXPECT_EQ(handed().kind, 0);
    EXPECT_EQ(handed().color, 0xFF000000u);
    EXPECT_NEAR(handed().width, 6.0f, 1e-5);
    EXPECT_TRUE(pane.shapeButton(0).isChecked());
}

// Buttons are 48 wide and 59 apart, rows 54 apart; the first row starts 6 pixels further right.
// Kind 7, for example, sits at (142, 130).
TEST_F(ShapePaneFixture, LaysTheButtonsOutInRowsOfFiveTheFirstOneGapFurtherRight) {
    const int firstRow[] = {30, 89, 148, 207, 266};
    const int otherRows[] = {24, 83, 142, 201, 260};
    const int tops[] = {76, 130, 184};
    for (int kind = 0; kind < PaneShape::kKinds; ++kind) {
        const FakeButton& b = pane.shapeButton(kind);
        const int left = kind < 5 ? firstRow[kind % 5] : otherRows[kind % 5];
        EXPECT_EQ(QRect(b.x, b.y, b.width, b.height), QRect(left, tops[kind / 5], 48, 48)) << "kind " << kind;
    }
}

// Walking from the last kind down checks, after each click, that exactly one button is checked and
// kind 15 is never handed.
TEST_F(ShapePaneFixture, EachButtonChoosesItsKindAndNoneThePentagon) {
    for (int kind = PaneShape::kKinds - 1; kind >= 0; --kind) {
        clickKind(kind);
        EXPECT_EQ(handed().kind, kind);
        for (int k = 0; k < PaneShape::kKinds; ++k) EXPECT_EQ(pane.shapeButton(k).isChecked(), k == kind);
    }
    clickKind(13);
    EXPECT_EQ(handed().kind, 13) << "cube";
    for (const ShapeChoice& s : board.shapes) EXPECT_NE(s.kind, 15);
}

TEST_F(ShapePaneFixture, APaletteChoiceKeepsKindAndWidthAndIsOpaque) {
    clickKind(14);
    FakeButtonBox& palette = pane.paletteBox();
    const FakeButton& red = *palette.buttons()[15];  // "#c50000"
    // The click lands 5 pixels inside the swatch's corner, not at its centre.
    panetest::click(pane, QPoint(palette.x + red.x + 5, palette.y + red.y + 5));
    EXPECT_EQ(handed(), (ShapeChoice{14, 0xFFC50000u, handed().width}));
    EXPECT_NEAR(handed().width, 6.0f, 1e-5);
}

}  // namespace
