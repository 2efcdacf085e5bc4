// The toolbar against a recording board: its layout at the three bar heights,
// the enable rules, the highlight of the tool mode and the actions of its
// buttons, including the pane toggles above the tool buttons.
#include <gtest/gtest.h>

#include "PaneFakes.h"
#include "panes/PaneToolbar.h"

using namespace inkboard;
using B = PaneToolbar::Button;

namespace {

// These values match the numbers in the board's "mode N" calls.
enum Mode { kModeSelect = 0, kModePen = 1, kModeShape = 2, kModeText = 3 };

struct ToolbarFixture : ::testing::Test {
    ToolbarFixture() {
        // 848 × 56 is the middle height case of the layout test; the base QWidget::show is called
        // directly, not the pane's show(bool).
        bar.setGeometry(200, 700, 848, 56);
        bar.QWidget::show();
        panetest::runPosted();
    }
    QPoint centreOf(B b) {
        const FakeButton& x = bar.button(b);
        return QPoint(x.x + x.width / 2, x.y + x.height / 2);
    }
    void clickOn(B b) { panetest::click(bar, centreOf(b)); }

    panetest::FakeClock clock;
    panetest::RecordingBoard board;
    PaneToolbar bar{nullptr, board, clock.fn()};
};

// Within a group buttons are s + m apart, groups are separated by the gap, and the gap is (width −
// 12m − 15s) / 3. At width 848 the first group is 12, 62, 112, 162, and the next starts at 162 +
// 44 + 38 = 244.
TEST_F(ToolbarFixture, LaysTheButtonsOutForEachBarHeight) {
    EXPECT_EQ(bar.backgroundSize(), QSize(1364, 90));
    struct Case {
        int width, height;
        int side, top;
        int lefts[PaneToolbar::buttonCount];  // in drawing order
    };
    const Case cases[] = {
        // m 6, s 36, gap (727 - 72 - 540) / 3 = 38
        {727, 48, 36, 7, {12, 54, 96, 138, 212, 254, 296, 338, 412, 454, 496, 570, 612, 648, 684}},
        // m 6, s 44, gap (848 - 72 - 660) / 3 = 38
        {848, 56, 44, 7, {12, 62, 112, 162, 244, 294, 344, 394, 476, 526, 576, 658, 708, 752, 796}},
        // m 8, s 48, gap (969 - 96 - 720) / 3 = 51
        {969, 64, 48, 9, {16, 72, 128, 184, 283, 339, 395, 451, 550, 606, 662, 761, 817, 865, 913}},
    };
    for (const Case& c : cases) {
        bar.resize(c.width, c.height);
        panetest::runPosted();
        for (int i = 0; i < PaneToolbar::buttonCount; ++i) {
            const FakeButton& b = *bar.buttonList()[i];
            EXPECT_EQ(QRect(b.x, b.y, b.width, b.height), QRect(c.lefts[i], c.top, c.side, c.side))
                << "height " << c.height << ", button " << i << " of the drawing order";
        }
    }
    EXPECT_EQ(bar.buttonList()[11], &bar.button(B::fileMenu)) << "the file menu comes before previous page";
}

// Disabled buttons swallow clicks: none of the four reaches the board.
TEST_F(ToolbarFixture, StartsWithThePenAndTheHistoryAndPageStepsDisabled) {
    EXPECT_TRUE(bar.button(B::pen).isChecked());
    for (B b : {B::undo, B::redo, B::previousPage, B::nextPage}) EXPECT_FALSE(bar.button(b).enabled);
    for (B b : {B::undo, B::redo, B::previousPage, B::nextPage}) clickOn(b);
    EXPECT_TRUE(board.calls.empty()) << "disabled buttons cannot be clicked";
}

// Previous is enabled unless the current page is 0, next unless it is pages − 1, so a current page
// of −1 enables both; undo and redo follow the board's history.
TEST_F(ToolbarFixture, EnablesFromThePagesAndTheHistory) {
    struct Case {
        int pages, current;
        bool undo, redo;
        bool previous, next;
    };
    const Case cases[] = {
        {1, 0, false, false, false, false},
        {3, 0, true, false, false, true},
        {3, 1, false, true, true, true},
        {3, 2, true, true, true, false},
        {3, -1, false, false, true, true},  // the shown page is not in the list
    };
    for (const Case& c : cases) {
        board.pages = c.pages, board.current = c.current, board.undoable = c.undo, board.redoable = c.redo;
        bar.updateStates();
        EXPECT_EQ(bar.button(B::undo).enabled, c.undo);
        EXPECT_EQ(bar.button(B::redo).enabled, c.redo);
        EXPECT_EQ(bar.button(B::previousPage).enabled, c.previous) << c.pages << "/" << c.current;
        EXPECT_EQ(bar.button(B::nextPage).enabled, c.next) << c.pages << "/" << c.current;
    }
}

// Modes outside 0 to 5 highlight the select button.
TEST_F(ToolbarFixture, HighlightsTheButtonOfTheToolMode) {
    const B byMode[] = {B::select, B::pen, B::shape, B::text, B::pan, B::eraser};
    for (int mode = -1; mode <= 6; ++mode) {
        bar.highlightMode(mode);
        const B expected = mode >= 0 && mode < 6 ? byMode[mode] : B::select;
        for (int b = 0; b < PaneToolbar::buttonCount; ++b)
            EXPECT_EQ(bar.button(B(b)).isChecked(), b == expected) << "mode " << mode << ", button " << b;
    }
}

// A click on a tool that is not the reported mode sets the mode and hides the panes; once
// highlightMode reports that tool, a second click sets the mode again and toggles its pane at a
// point 12 pixels above the button's top centre, mapped to global coordinates.
TEST_F(ToolbarFixture, ASecondClickOnTheChosenToolTogglesItsPaneAboveTheButton) {
    bar.highlightMode(kModeSelect);
    clickOn(B::pen);
    EXPECT_EQ(board.calls, (std::vector<std::string>{"mode 1", "hide panes"}));
    bar.highlightMode(kModePen);  // the canvas's report arrives
    board.calls.clear();
    clickOn(B::pen);
    EXPECT_EQ(board.calls, (std::vector<std::string>{"mode 1", "toggle 0"}));
    const FakeButton& pen = bar.button(B::pen);
    EXPECT_EQ(board.toggledAt, bar.mapToGlobal(QPoint(pen.x + pen.width / 2, pen.y - 12)));

    struct Case {
        B button;
        int mode;
        const char* toggle;
    };
    for (Case c : {Case{B::shape, kModeShape, "toggle 1"}, Case{B::text, kModeText, "toggle 2"}}) {
        bar.highlightMode(c.mode);
        board.calls.clear();
        clickOn(c.button);
        EXPECT_EQ(board.calls, (std::vector<std::string>{"mode " + std::to_string(c.mode), c.toggle}));
    }
}

TEST_F(ToolbarFixture, EachButtonRunsItsAction) {
    // Three pages on page 1 enables both page steps, so those buttons can be clicked.
    board.pages = 3, board.current = 1;
    bar.updateStates();
    struct Case {
        B button;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {B::eraser, {"mode 5"}},     {B::select, {"mode 0"}},        {B::pan, {"mode 4"}},
        {B::clearPage, {"clear"}},   {B::capture, {"capture"}},      {B::fileMenu, {"toggle 3"}},
        {B::previousPage, {"previous"}}, {B::nextPage, {"next"}},    {B::pageNumber, {"page strip"}},
    };
    for (const Case& c : cases) {
        board.calls.clear();
        clickOn(c.button);
        EXPECT_EQ(board.calls, c.calls) << "button " << c.button;
    }
}

// After new page the board has 2 pages on page 1, so previous is enabled and next is not; clear
// and undo likewise re-read the history flags.
TEST_F(ToolbarFixture, PageEditsRefreshTheEnableStates) {
    clickOn(B::newPage);
    EXPECT_EQ(board.calls, (std::vector<std::string>{"new page"}));
    EXPECT_TRUE(bar.button(B::previousPage).enabled);
    EXPECT_FALSE(bar.button(B::nextPage).enabled);

    board.undoable = true;
    clickOn(B::clearPage);
    EXPECT_TRUE(bar.button(B::undo).enabled);
    board.undoable = false, board.redoable = true;
    clickOn(B::undo);
    EXPECT_FALSE(bar.button(B::undo).enabled);
    EXPECT_TRUE(bar.button(B::redo).enabled);
}

// Unlike the pane base, which hides on deactivation.
TEST_F(ToolbarFixture, StaysUpWhenItLosesTheFocus) {
    bar.show(true);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&bar, &deactivate);
    EXPECT_TRUE(bar.isVisible());
}

}  // namespace
