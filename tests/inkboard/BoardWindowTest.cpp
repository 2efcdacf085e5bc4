// The board's main window: layout, page turning and selection, clearing,
// Esc, picture insertion with the same-picture test, the hold switch, and
// the copies its messages carry.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <filesystem>

#include "BoardFixture.h"
#include "BoardTestSupport.h"
#include "bedrock/Bedrock.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "panes/InsertImageWaiter.h"
#include "panes/PainterMainWnd.h"
#include "panes/PaneBrush.h"
#include "panes/PanePage.h"
#include "panes/PaneShape.h"
#include "panes/PaneToolbar.h"
#include "panes/RotateAngle.h"
#include "panes/WorkDir.h"
#include "platform/System.h"
#include "view/GraphicsView.h"
#include "view/QtPicture.h"

using namespace inkboard;
using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// Heap-allocates a wide copy of the UTF-8 path and passes its address as an unsigned message
// parameter. Nothing here deletes it, so the board's handler owns it.
// CopiesStillQueuedAtTheEndAreFreed relies on the board to free copies that are still queued or
// held.
std::uintptr_t copyOf(const std::string& path)
{
    return reinterpret_cast<std::uintptr_t>(new std::wstring(bedrock::str2wstr(path)));
}

// Each test gets a fresh board from makeBoard. Messages the board posts to its owner are collected
// in owner.recorder and compared as Posted triples of message, wParam and lParam.
class BoardWindowTest : public BoardFixture {
protected:
    void SetUp() override
    {
        // topMost is set before the board is made. ShowAndHideNotifyOnlyOnChange expects the
        // stay-on-top hint while it holds 1, and no hint at the next showPainter once it holds 0.
        topMost.store(1);
        makeBoard("inkboard-window");
    }
    // Shows the board and pumps events until it is visible. It then clears the recorder, so the
    // show notice ({WM_DRAWING_BOARD, 0, 1}) does not appear in a test's expected posts.
    void open()
    {
        board->showPainter(true, true);
        processUntil([&] { return board->isVisible(); });
        owner.recorder->clear();
    }
    // Calls dispatchMessage directly rather than posting, so each test checks the board's state
    // right after the call without pumping the queue.
    void send(unsigned msg, std::uintptr_t w = 0, std::intptr_t l = 0) { board->dispatchMessage(msg, w, l); }
    // The page the canvas shows, which the tests treat as the board's current page.
    Page* current() const { return board->canvas()->page(); }
};

}  // namespace

TEST_F(BoardWindowTest, ToolbarFollowsTheBoardSizeWithItsPictureAspect)
{
    struct Case {
        int w, h;
        QRect toolbar;
    };
    // The toolbar sits flush with the bottom and is centred, with one pixel more on the right. For
    // example, 258 + 848 = 1106 leaves 260 of 1366, and 712 + 56 = 768. Its width keeps about
    // 15.14 times its height in every case: 848/56, 969/64, 727/48.
    const Case cases[] = {{1366, 768, {258, 712, 848, 56}}, {1920, 1080, {475, 1016, 969, 64}},
                          {1024, 600, {148, 552, 727, 48}}};
    open();
    for (const Case& c : cases) {
        board->resize(c.w, c.h);
        processUntil([&] { return board->canvas()->size() == QSize(c.w, c.h); });
        // Subtracting the board's global origin gives the toolbar's geometry relative to the
        // board, the frame the expected rectangles use.
        const QRect toolbar = board->toolbar()->geometry().translated(-board->mapToGlobal(QPoint(0, 0)));
        EXPECT_EQ(toolbar, c.toolbar) << c.w << "x" << c.h;
        EXPECT_EQ(board->canvas()->geometry(), QRect(0, 0, c.w, c.h));
    }
    // A display change resizes the board and lays it out again.
    send(plat::WM_DISPLAYCHANGE, 24, 1280 | (720 << 16));
    // The new size comes from lParam: 1280 in the low 16 bits and 720 in the high 16 bits.
    EXPECT_EQ(board->size(), QSize(1280, 720));
    EXPECT_EQ(board->canvas()->size(), QSize(1280, 720));
    // At 1280x720 the toolbar height is 56, the same as at 1366x768.
    EXPECT_EQ(board->toolbar()->height(), 56);
}

TEST_F(BoardWindowTest, ShowAndHideNotifyOnlyOnChange)
{
    board->showPainter(true, true);
    // A second show while already shown must post nothing. Only this first show and the later hide
    // appear in the expected posts.
    board->showPainter(true, true);
    EXPECT_TRUE(board->isShown());
    EXPECT_TRUE(board->toolbar()->isVisible());
    EXPECT_TRUE(board->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // A pane is popped up so the hide below can be checked to close it as well.
    board->penPane()->popupAt(true, 300, 700);
    board->showPainter(true, false);
    board->showPainter(false, false);
    EXPECT_FALSE(board->penPane()->isVisible());
    EXPECT_FALSE(board->toolbar()->isVisible());
    // wParam is 0 in both notices. lParam is 1 when the board appears and 0 when it goes.
    EXPECT_EQ(owner.recorder->posts(),
              (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 1}, {WM_DRAWING_BOARD, 0, 0}}));
    topMost.store(0);
    // The board is already hidden, so this call posts nothing. It still reads topMost and drops
    // the stay-on-top hint.
    board->showPainter(false, true);
    EXPECT_FALSE(board->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(owner.recorder->posts().size(), 2u);
}

TEST_F(BoardWindowTest, EscHidesAndNotifiesEnterDoesNothing)
{
    open();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Enter goes to the canvas like Esc does, but it must leave the board shown.
    QCoreApplication::sendEvent(board->canvas(), &enter);
    EXPECT_TRUE(board->isShown());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(board->canvas(), &esc);
    EXPECT_FALSE(board->isShown());
    EXPECT_EQ(owner.recorder->posts(), (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 0}}));
    open();
    board->close();  // the window's own close hides it the same way
    EXPECT_FALSE(board->isShown());
    // The recorder was cleared by the second open, so this single notice is the one from close().
    EXPECT_EQ(owner.recorder->count(WM_DRAWING_BOARD), 1u);
}

TEST_F(BoardWindowTest, PagesTurnWithoutWrappingAndSelectByIndex)
{
    open();
    Page* first = current();
    // Inserting returns the new page but leaves the current page where it is. A WM_PAGE_TURN is
    // still needed to reach it.
    Page* second = board->insertPageAfterCurrent();
    Page* third = nullptr;
    // wParam 1 turns forward and 0 turns back.
    send(WM_PAGE_TURN, 1);
    EXPECT_EQ(current(), second);
    third = board->insertPageAfterCurrent();
    send(WM_PAGE_TURN, 1);
    EXPECT_EQ(current(), third);
    send(WM_PAGE_TURN, 1);  // the last page stays, the toolbar is still refreshed
    EXPECT_EQ(current(), third);
    EXPECT_FALSE(board->toolbar()->nextEnabled());
    EXPECT_TRUE(board->toolbar()->previousEnabled());
    // Both indexes are out of range for three pages. The huge unsigned value from -1 and index 3,
    // one past the last, must leave the current page unchanged.
    send(WM_PAGE_SELECT, static_cast<std::uintptr_t>(-1));
    send(WM_PAGE_SELECT, 3);
    EXPECT_EQ(current(), third);
    send(WM_PAGE_SELECT, 0);
    EXPECT_EQ(current(), first);
    send(WM_PAGE_TURN, 0);
    EXPECT_EQ(current(), first);
    EXPECT_FALSE(board->toolbar()->previousEnabled());
    EXPECT_TRUE(board->toolbar()->nextEnabled());
    EXPECT_EQ(board->pages(), (std::vector<Page*>{first, second, third}));
    board->togglePageStrip();
    EXPECT_TRUE(board->pageStrip()->isVisible());
    // The strip has one entry per page.
    EXPECT_EQ(board->pageStrip()->entryCount(), 3);
    EXPECT_EQ(board->pageStrip()->width(), 342);
    board->togglePageStrip();
    EXPECT_FALSE(board->pageStrip()->isVisible());
}

TEST_F(BoardWindowTest, ClearLeavesOneEmptyPageAndHidesWithOneNotice)
{
    open();
    board->insertPageAfterCurrent();
    board->insertPageAfterCurrent();
    // The picture's path travels as a heap copy. Clearing below must discard the item on this page
    // along with the extra pages.
    send(WM_INSERT_IMAGE, copyOf(picture("a.png", 200, 100, Qt::red)));
    ASSERT_EQ(current()->items().size(), 1u);
    // Clearing drops every page but one, empties it, makes it current, hides the board and posts a
    // single hide notice.
    send(WM_BOARD_CLEAR);
    ASSERT_EQ(board->pages().size(), 1u);
    EXPECT_EQ(current(), board->pages()[0]);
    EXPECT_TRUE(current()->items().empty());
    EXPECT_FALSE(board->isShown());
    EXPECT_EQ(owner.recorder->posts(), (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 0}}));
    // On a hidden board it clears and tells nobody.
    send(WM_BOARD_CLEAR);
    // The total is still the one notice from the first clear.
    EXPECT_EQ(owner.recorder->posts().size(), 1u);
}

TEST_F(BoardWindowTest, BoardShownAfterAClearHasItsToolbarForTheOnePage)
{
    open();
    board->insertPageAfterCurrent();
    send(WM_PAGE_TURN, 1);
    send(WM_INSERT_IMAGE, copyOf(picture("a.png", 200, 100, Qt::red)));
    ASSERT_TRUE(board->toolbar()->previousEnabled());
    ASSERT_TRUE(board->toolbar()->undoEnabled());
    send(WM_BOARD_CLEAR);
    // Before the clear, previous and undo were both enabled on page 2 of 2. After showing again,
    // the toolbar must reflect the single empty page.
    board->showPainter(true, true);
    EXPECT_FALSE(board->toolbar()->previousEnabled()) << "page 2 of 2 is gone";
    EXPECT_FALSE(board->toolbar()->nextEnabled());
    EXPECT_FALSE(board->toolbar()->undoEnabled());
}

TEST_F(BoardWindowTest, SameBytesUnderAnotherNameSelectTheFirstCopy)
{
    open();
    const std::string a = picture("a.png", 300, 200, Qt::red);
    // This file gets the same bytes as a under another name. The board must recognise it by
    // content, not by path.
    const std::string b = (dir / "copy of a.png").string();
    fs::copy_file(a, b);
    send(WM_INSERT_IMAGE, copyOf(a));
    ASSERT_EQ(current()->items().size(), 1u);
    // Inserting a picture switches the canvas to the select tool.
    EXPECT_EQ(board->canvas()->mode(), kModeSelect);
    GraphicsItem* first = current()->items()[0];
    // The first item is deselected so that its reselection by the duplicate insert below is
    // visible.
    first->setSelected(false);
    send(WM_INSERT_IMAGE, copyOf(b));
    EXPECT_EQ(current()->items().size(), 1u);
    EXPECT_TRUE(first->isSelected());
    // Another page gets its own copy.
    Page* next = board->insertPageAfterCurrent();
    send(WM_PAGE_TURN, 1);
    ASSERT_EQ(current(), next);
    // The duplicate test applies per page, so the byte-identical picture is inserted here as a new
    // item.
    send(WM_INSERT_IMAGE, copyOf(b));
    EXPECT_EQ(next->items().size(), 1u);
    // A picture that cannot be read is not inserted.
    send(WM_INSERT_IMAGE, copyOf((dir / "missing.png").string()));
    // The missing file leaves the page with its one earlier item.
    EXPECT_EQ(next->items().size(), 1u);
    // The picture shows on the canvas, centred on the page origin.
    const QImage shown = board->canvas()->grab().toImage();
    // With no panning, the canvas centre is the page origin. CanvasTest shows the origin at (200,
    // 150) on a 400x300 view, so the picture centred there covers the middle pixel.
    EXPECT_EQ(QColor(shown.pixel(board->canvas()->width() / 2, board->canvas()->height() / 2)), QColor(Qt::red));
}

TEST_F(BoardWindowTest, ZoomAndRotateActOnTheSelectedPicture)
{
    open();
    send(WM_INSERT_IMAGE, copyOf(picture("a.png", 200, 100, Qt::blue)));
    ImageItem* image = current()->imageItems().front();
    const float w = image->width();
    // wParam 1 scales the selected picture's width by 1.1, and 0 by 0.9. The two do not cancel: w
    // becomes w * 0.99.
    send(WM_IMAGE_ZOOM, 1);
    EXPECT_FLOAT_EQ(image->width(), w * 1.1f);
    send(WM_IMAGE_ZOOM, 0);
    EXPECT_FLOAT_EQ(image->width(), w * 1.1f * 0.9f);
    // The signed angle is cast through intptr_t into the unsigned wParam. A rotation of -30 must
    // arrive intact.
    send(WM_ITEM_ROTATE, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(-30)));
    EXPECT_FLOAT_EQ(image->rotation(), -30);
    // An empty page starts with one snapshot, and the insertion adds the second.
    EXPECT_EQ(current()->snapshotCount(), 2);  // neither takes a history step
}

TEST_F(BoardWindowTest, FileMenuInsertionSelectsTheNewPictureWithTheSelectTool)
{
    open();
    board->insertImageFile(bedrock::str2wstr(picture("a.png", 1400, 1000, Qt::green)));
    ASSERT_EQ(current()->items().size(), 1u);
    auto* image = static_cast<ImageItem*>(current()->items()[0]);
    EXPECT_TRUE(image->isSelected());
    EXPECT_EQ(board->canvas()->mode(), kModeSelect);
    EXPECT_FALSE(image->sourcePath().empty());
    // The 1000-pixel-high picture must be fitted so that it stays at least 32 pixels shorter than
    // the canvas.
    EXPECT_LE(image->height(), board->canvas()->height() - 32);
}

TEST_F(BoardWindowTest, HeldMessagesWaitAndRunInOrder)
{
    open();
    Page* second = board->insertPageAfterCurrent();
    // While hold is on, messages that change a page are kept back and replayed when hold is
    // released.
    board->setHold(true);
    send(WM_PAGE_TURN, 1);
    send(WM_INSERT_IMAGE, copyOf(picture("a.png", 200, 100, Qt::red)));
    send(WM_BOARD_CHANGED);  // changes no page: not held
    EXPECT_EQ(current(), board->pages()[0]);
    EXPECT_TRUE(current()->items().empty());
    board->setHold(false);
    // Replay keeps arrival order. The turn runs first, so the picture lands on the second page
    // instead of the first.
    EXPECT_EQ(current(), second);
    EXPECT_EQ(second->items().size(), 1u);
}

TEST_F(BoardWindowTest, CopiesStillQueuedAtTheEndAreFreed)
{
    // The sanitizer run finds these if they leak.
    plat::postMessage(board->id(), WM_INSERT_IMAGE, copyOf("/nowhere.png"), 0);
    // postMessage only queues, and this test never pumps events. Both copies are still queued when
    // the test ends.
    plat::postMessage(board->id(), WM_INPUT_TEXT, copyOf("text"), 0);
    board->setHold(true);
    // This copy is held, and hold is never released, so it is never replayed.
    send(WM_INPUT_TEXT, copyOf("held"));
}

TEST_F(BoardWindowTest, PanesToggleOneAtATime)
{
    open();
    board->togglePane(board->penPane(), 500, 700);
    EXPECT_TRUE(board->penPane()->isVisible());
    // QRect::bottom() is top + height - 1, so the pane's lower edge sits exactly at y 700.
    EXPECT_EQ(board->penPane()->geometry().bottom() + 1, 700);
    board->togglePane(board->shapePane(), 500, 700);
    // Opening a second pane hides the first. Toggling an open pane closes it, and hidePanes closes
    // whichever one is open.
    EXPECT_FALSE(board->penPane()->isVisible());
    EXPECT_TRUE(board->shapePane()->isVisible());
    board->togglePane(board->shapePane(), 500, 700);
    EXPECT_FALSE(board->shapePane()->isVisible());
    board->togglePane(board->penPane(), 500, 700);
    board->hidePanes();
    EXPECT_FALSE(board->penPane()->isVisible());
}

TEST(BoardParts, WorkFolderLiesInThePrivateTemporaryFolder)
{
    const std::string dir = getWorkDir();
    // The work folder is a fixed subpath of the platform's private temporary folder, and it must
    // exist as a directory.
    EXPECT_EQ(dir, plat::privateTempDir() + "/Vantorel/Painter");
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST(BoardParts, RotateAngleIsCutTowardZeroAndSaturated)
{
    struct Case {
        float in;
        bool ok;
        int out;
    };
    // Finite values are truncated toward zero: -30.5 gives -30 and 45.9 gives 45. Values beyond
    // the int32 range saturate, so 1e12 gives INT32_MAX. NaN and both infinities return false, and
    // out is then not checked.
    const Case cases[] = {{0.9f, true, 0},       {-30.5f, true, -30},   {45.9f, true, 45},       {-45.9f, true, -45},
                          {1e12f, true, INT32_MAX}, {-1e12f, true, INT32_MIN}, {NAN, false, 0},
                          {INFINITY, false, 0},  {-INFINITY, false, 0}};
    for (const Case& c : cases) {
        int out = 0;
        EXPECT_EQ(wholeDegrees(c.in, out), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
        }
    }
}

TEST(BoardParts, WaitingPicturesGoOnceTheBoardShowsOrAreDroppedAfterTheLimit)
{
    std::atomic<bool> visible{false};
    std::mutex lock;
    std::vector<std::wstring> posted;
    // The first callback decides whether the board is visible. The second posts a raw copy and
    // takes ownership, which is why it wraps the copy in a unique_ptr. 50 ms and 1 ms are the two
    // durations the waiter is given.
    InsertImageWaiter waiter([&] { return visible.load(); },
                             [&](std::wstring* copy) {
                                 std::unique_ptr<std::wstring> owned(copy);
                                 // The mutex guards posted because the check in processUntil reads
                                 // it while the post callback appends to it.
                                 std::lock_guard<std::mutex> g(lock);
                                 posted.push_back(*owned);
                                 return true;
                             },
                             std::chrono::milliseconds(50), std::chrono::milliseconds(1));
    waiter.add(std::make_unique<std::wstring>(L"late"));
    processUntil([&] { return waiter.waiting() == 0; });
    EXPECT_TRUE(posted.empty());  // given up and freed
    waiter.add(std::make_unique<std::wstring>(L"a"));
    waiter.add(std::make_unique<std::wstring>(L"b"));
    // Once visible, both waiting copies go out in the order they were added.
    visible = true;
    processUntil([&] {
        std::lock_guard<std::mutex> g(lock);
        return posted.size() == 2;
    });
    EXPECT_EQ(posted, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(BoardParts, AStoppedWaiterFreesWhatWaitsAndRefusedPostsAreFreed)
{
    std::atomic<int> refused{0};
    // This post callback neither keeps nor deletes the copy and returns false. Freeing a refused
    // copy is left to the waiter.
    InsertImageWaiter waiter([] { return true; },
                             [&](std::wstring*) {
                                 ++refused;
                                 return false;
                             });
    waiter.add(std::make_unique<std::wstring>(L"refused"));
    processUntil([&] { return refused.load() == 1; });
    InsertImageWaiter stuck([] { return false; }, [](std::wstring*) { return false; });
    stuck.add(std::make_unique<std::wstring>(L"waits"));
    // stop() drops whatever still waits, and any add after stop is dropped at once. waiting()
    // stays 0 both times.
    stuck.stop();
    EXPECT_EQ(stuck.waiting(), 0u);
    stuck.add(std::make_unique<std::wstring>(L"after the end"));
    EXPECT_EQ(stuck.waiting(), 0u);
}
