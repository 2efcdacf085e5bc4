// The canvas with real Qt events per tool mode, its pixels read back, the
// fade timer on a fake clock, and the page renderers.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "BoardTestSupport.h"
#include "bedrock/BedrockGraphics.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/CurveItem.h"
#include "model/Page.h"
#include "model/ShapeBuilder.h"
#include "model/ShapeItem.h"
#include "view/GraphicsView.h"
#include "view/PageRender.h"
#include "view/QtPicture.h"

using namespace inkboard;
using namespace boardtest;

namespace {

// Reads the board background setting back as a QRgb for comparison with grabbed pixels. rgb2color
// maps the stored value so that 0x000000FF reads back as pure red.
QRgb background() { return bedrock::rgb2color(boardBackground.load()).rgba(); }

// Each test drives a shown 400x300 view on its own Page. The view's origin starts at the centre
// (200, 150). Messages the view posts go to the RecordingWindow's recorder.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        boardBackground.store(kDefaultBackground);
        view = std::make_unique<GraphicsView>(nullptr, parent.id);
        view->resize(400, 300);
        view->setPage(&page);
        view->show();
        pixels();  // the first paint makes the buffers
    }
    void TearDown() override
    {
        view->setPage(nullptr);
        // The view is reset here, before the members are destroyed, so it goes before the page and
        // the window it holds by pointer and id.
        view.reset();
    }

    // Converting to ARGB32 lets pixel() be compared directly with qRgb values.
    QImage pixels() { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // Presses at the first point, moves through the rest and releases at the last. A one-point
    // list is a click. The list must not be empty.
    void stroke(std::initializer_list<QPoint> points)
    {
        auto it = points.begin();
        press(*view, it->x(), it->y());
        for (++it; it != points.end(); ++it) move(*view, it->x(), it->y());
        const QPoint last = *(points.end() - 1);
        release(*view, last.x(), last.y());
    }
    std::unique_ptr<GraphicsItem> rectangle(int x, int y, int w, int h)
    {
        // Positions are given in page coordinates. Adding the origin turns them into the client
        // points buildShape takes; the end point is passed twice.
        const PointF o = view->origin();
        return buildShape(kShapeRectangle, 0xFF00FF00, 6, {o.x + x, o.y + y}, {o.x + x + w, o.y + y + h},
                          {o.x + x + w, o.y + y + h}, o, view.get());
    }

    RecordingWindow parent;
    Page page;
    std::unique_ptr<GraphicsView> view;
};

}  // namespace

TEST_F(CanvasTest, PenStrokesAreKeptOnlyWithEnoughPointsAndSize)
{
    stroke({{100, 100}});
    // Both attempts are dropped: a lone click and a two-point stroke to (107, 107). One more pixel
    // in y, below, makes the stroke kept.
    stroke({{100, 100}, {107, 107}});
    EXPECT_TRUE(page.items().empty());
    stroke({{100, 100}, {107, 108}});
    ASSERT_EQ(page.items().size(), 1u);
    EXPECT_EQ(parent.recorder->count(WM_BOARD_CHANGED), 1u);
    // The stroke lies in page coordinates: client less the origin (200, 150).
    EXPECT_FLOAT_EQ(page.items()[0]->center().x, -96.5f);
    EXPECT_FLOAT_EQ(page.items()[0]->center().y, -46);
}

TEST_F(CanvasTest, StrokeColourHighlighterAlphaAndBackgroundReadBack)
{
    view->setPen(kPenPlain, 0xFFFF0000, 12, nullptr);
    stroke({{50, 100}, {150, 100}, {250, 100}});
    view->setPen(kPenHighlighter, 0xFF0000FF, 12, nullptr);
    stroke({{50, 200}, {150, 200}, {250, 200}});
    const QImage image = pixels();
    EXPECT_EQ(image.pixel(150, 100), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(20, 20), background());
    // Half the background, half the blue.
    const QRgb mixed = image.pixel(150, 200);
    const QColor bg = bedrock::rgb2color(kDefaultBackground);
    EXPECT_NEAR(qRed(mixed), bg.red() / 2, 2);
    EXPECT_NEAR(qBlue(mixed), (bg.blue() + 255) / 2, 2);
}

TEST_F(CanvasTest, ACommitDrawsTheSamePixelsAsAFullRedraw)
{
    view->setPen(kPenPlain, 0xFF3366CC, 7, nullptr);
    stroke({{30, 30}, {120, 90}, {200, 40}, {300, 200}});
    view->setPen(kPenChisel, 0xFFCC3300, 9, nullptr);
    stroke({{60, 250}, {160, 150}, {350, 260}});
    view->setMode(kModeShape, true);
    view->setShape(kShapeStar, 0xFF00AA00, 4);
    stroke({{200, 150}, {260, 220}});
    // The back buffer after committing items one by one must equal a full redraw from scratch.
    // Incremental drawing and redrawBackBuffer must paint the same pixels for plain, chisel and
    // shape items.
    const QImage incremental = view->backBuffer().copy();
    view->redrawBackBuffer();
    EXPECT_EQ(incremental, view->backBuffer());
    EXPECT_EQ(page.items().size(), 3u);
}

TEST_F(CanvasTest, StampSpacingCarriesOverBetweenMoves)
{
    QImage dot(10, 10, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    QtPicture stamp(dot);  // a step of 12 pixels
    view->setPen(kPenStamp, 0, 6, &stamp);
    press(*view, 100, 100);
    move(*view, 130, 100);  // 2.5 steps: two stamps
    move(*view, 137, 100);  // 13 from the last stamp: one more
    release(*view, 137, 100);
    ASSERT_EQ(page.items().size(), 1u);
    // The press stamps at x 100, the first move adds 112 and 124, and the second adds one step
    // later. That makes four points.
    EXPECT_EQ(static_cast<CurveItem*>(page.items()[0])->points().size(), 4u);
    // A click stamps once.
    stroke({{300, 250}});
    EXPECT_EQ(page.items().size(), 2u);
    EXPECT_EQ(pixels().pixel(300, 250), qRgb(255, 0, 0));
}

TEST_F(CanvasTest, EraserOnEmptyCanvasStillReports)
{
    view->setMode(kModeEraser, true);
    parent.recorder->clear();
    stroke({{5, 5}});
    // Even with nothing to erase, the eraser press posts WM_BOARD_CHANGED once.
    EXPECT_EQ(parent.recorder->count(WM_BOARD_CHANGED), 1u);
}

TEST_F(CanvasTest, EraserOrderOnOverlappingOutlines)
{
    // Two horizontal lines on the same row: one press hits both.
    const PointF o = view->origin();
    view->commitItem(buildShape(kShapeLine, 0xFF000000, 6, {50, 100}, {350, 100}, {350, 100}, o, view.get()));
    view->commitItem(buildShape(kShapeLine, 0xFFFFFFFF, 6, {60, 100}, {340, 100}, {340, 100}, o, view.get()));
    GraphicsItem* lower = page.items()[0];
    GraphicsItem* upper = page.items()[1];
    view->setMode(kModeEraser, true);
    stroke({{200, 102}});
    ASSERT_EQ(page.items().size(), 1u);
    // One press removes a single item. It is the one committed first, not the line drawn on top of
    // it.
    EXPECT_EQ(page.items()[0], upper);
    stroke({{200, 102}});
    EXPECT_TRUE(page.items().empty());
    (void)lower;
}

TEST_F(CanvasTest, SelectPassesDragAndTheFrame)
{
    view->commitItem(rectangle(-100, -80, 120, 100));  // lower
    view->commitItem(rectangle(-60, -40, 120, 100));   // upper, overlapping
    GraphicsItem* lower = page.items()[0];
    GraphicsItem* upper = page.items()[1];
    view->setMode(kModeSelect, true);
    // On the upper's outline: it takes the press.
    stroke({{200 + 60, 150 + 10}});
    EXPECT_TRUE(upper->isSelected());
    EXPECT_FALSE(lower->isSelected());
    // Its frame is drawn: the handle disc on the middle of the frame's top edge.
    const RectF frame = upper->selectionFrame();
    const QImage image = pixels();
    EXPECT_EQ(image.pixel(int(frame.x + frame.width / 2 + 200), int(frame.y + 150)), qRgb(0xB2, 0xCC, 0xED));
    // Press on empty canvas: nothing stays selected.
    stroke({{390, 290}});
    EXPECT_FALSE(upper->isSelected());
    // The lower one selected, a press inside its bounds under the upper drags the lower.
    lower->setSelected(true);
    view->redrawBackBuffer();
    // Page (0, 0) lies inside both rectangles. The lower one is selected, so the drag goes to it
    // even though the upper one covers it.
    press(*view, 200 + 0, 150 + 0);
    move(*view, 200 + 30, 150 + 10);
    release(*view, 200 + 30, 150 + 10);
    EXPECT_TRUE(lower->isSelected());
    EXPECT_FALSE(upper->isSelected());
    // The lower rectangle spans x -100 to 20, so its centre -40 moves 30 to -10. The upper one's
    // centre stays at 0.
    EXPECT_FLOAT_EQ(lower->center().x, -40 + 30);
    EXPECT_FLOAT_EQ(upper->center().x, 0);
}

TEST_F(CanvasTest, ZoomSuspendsTheDragUntilTheNextPress)
{
    view->commitItem(rectangle(-50, -50, 100, 100));
    GraphicsItem* item = page.items()[0];
    view->setMode(kModeSelect, true);
    item->setSelected(true);
    press(*view, 200, 150);
    move(*view, 210, 150);
    // After this call, further moves in the same press are ignored. The item keeps the 10-pixel
    // shift until the next press starts a fresh drag of 20.
    view->suspendDrag();
    move(*view, 260, 150);
    release(*view, 260, 150);
    EXPECT_FLOAT_EQ(item->center().x, 10);
    press(*view, 200, 150);
    move(*view, 220, 150);
    release(*view, 220, 150);
    EXPECT_FLOAT_EQ(item->center().x, 30);
}

TEST_F(CanvasTest, PanMovesTheOriginAndAPageChangePutsItBack)
{
    view->setMode(kModePan, true);
    stroke({{100, 100}, {150, 120}});
    // The 50-by-20 drag moves the origin from (200, 150) to (250, 170). Switching pages below
    // recentres it.
    EXPECT_FLOAT_EQ(view->origin().x, 250);
    EXPECT_FLOAT_EQ(view->origin().y, 170);
    Page other;
    view->setPage(&other);
    EXPECT_FLOAT_EQ(view->origin().x, 200);
    EXPECT_FLOAT_EQ(view->origin().y, 150);
    view->setPage(&page);
}

TEST_F(CanvasTest, ModeChangesReportOnceAndKeepTheSelectionWhenUnchanged)
{
    view->commitItem(rectangle(-50, -50, 100, 100));
    page.items()[0]->setSelected(true);
    parent.recorder->clear();
    // Setting the mode the view already has posts nothing and keeps the selection. A real change
    // posts WM_TOOL_CHANGED once and deselects.
    view->setMode(kModePen, true);  // the mode it has
    EXPECT_EQ(parent.recorder->count(WM_TOOL_CHANGED), 0u);
    EXPECT_TRUE(page.items()[0]->isSelected());
    view->setMode(kModeShape, true);
    EXPECT_EQ(parent.recorder->count(WM_TOOL_CHANGED), 1u);
    EXPECT_FALSE(page.items()[0]->isSelected());
}

TEST_F(CanvasTest, FadingStrokePulsesAndGoesOnTheFakeClock)
{
    std::int64_t now = 10000;
    // The fake clock starts at 10000 ms. The loop advances it 20 ms per tick and dispatches the
    // fade timer by hand, so no real time passes.
    view->setClock([&now] { return now; });
    view->setPen(kPenFading, 0xFF0000FF, 8, nullptr);
    stroke({{50, 50}, {150, 150}});
    ASSERT_EQ(page.items().size(), 1u);
    CurveItem* fading = page.fadingCurve();
    ASSERT_TRUE(fading);
    EXPECT_EQ(page.snapshotCount(), 1);  // transient: no history step
    int ticks = 0;
    // The 400-tick cap keeps a stroke that never fades from looping forever.
    while (page.fadingCurve() && ticks < 400) {
        now += 20;
        view->dispatchMessage(plat::WM_TIMER, kFadeTimerId, 0);
        ++ticks;
        // While the elapsed fake time is within kFadeLifeMs, the stroke must still be there.
        if (now - 10000 <= kFadeLifeMs) {
            ASSERT_TRUE(page.fadingCurve()) << "gone early at tick " << ticks;
        }
    }
    EXPECT_FALSE(page.fadingCurve());
    EXPECT_TRUE(page.items().empty());
    EXPECT_FALSE(fading->isAlive());
    // 186 ticks of 20 ms are 3720 ms of fake time, the most the fade may take.
    EXPECT_LE(ticks, 150 + 36);
}

TEST_F(CanvasTest, LeavingAPageEndsItsFadingStroke)
{
    view->setPen(kPenFading, 0xFF0000FF, 8, nullptr);
    stroke({{50, 50}, {150, 150}});
    ASSERT_TRUE(page.fadingCurve());
    Page other;
    view->setPage(&other);
    // Switching away from the page ends its fading stroke at once, without waiting for timer
    // ticks.
    EXPECT_FALSE(page.fadingCurve());
    EXPECT_TRUE(page.items().empty());
    // The page is reattached so that TearDown detaches the page it set up.
    view->setPage(&page);
}

TEST_F(CanvasTest, PageBitmapLeavesOutSelectedItemsAndFollowsTheBackground)
{
    view->commitItem(rectangle(-150, -100, 300, 200));
    // The bitmap's size comes from the canvas size the view has stored, 400x300 here.
    ASSERT_EQ(canvasWidth.load(), 400);
    ASSERT_EQ(canvasHeight.load(), 300);
    boardBackground.store(0x000000FF);  // red as a colour reference
    QImage bitmap = renderPageBitmap(page).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(bitmap.size(), QSize(400, 300));
    EXPECT_EQ(bitmap.pixel(10, 10), qRgb(255, 0, 0));
    // The rectangle spans page (-150, -100) to (150, 100), which is client (50, 50) to (350, 250).
    // Pixel (200, 50) lies on its top edge.
    EXPECT_EQ(bitmap.pixel(200, 50), qRgb(0, 255, 0));  // the rectangle's top edge
    page.items()[0]->setSelected(true);
    bitmap = renderPageBitmap(page).convertToFormat(QImage::Format_ARGB32);
    // A selected item is left out of the bitmap, so its edge pixel shows the background instead.
    EXPECT_EQ(bitmap.pixel(200, 50), qRgb(255, 0, 0));
    // The thumbnail shows every item.
    const QImage thumb = renderPageThumbnail(page);
    EXPECT_EQ(thumb.size(), QSize(228, 128));
}

TEST(Thumbnail, NearestNeighbourFromIntegerDivisions)
{
    app();
    QImage source(1920, 1080, QImage::Format_ARGB32);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) source.setPixel(x, y, qRgba(x % 256, y % 256, (x / 256) * 16 + y / 256, 255));
    const QImage thumb = makeThumbnail(source);
    ASSERT_EQ(thumb.size(), QSize(228, 128));
    for (int y : {0, 1, 64, 127})
        for (int x : {0, 1, 100, 227}) EXPECT_EQ(thumb.pixel(x, y), source.pixel(x * 1920 / 228, y * 1080 / 128));
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::blue);
    small.setPixel(99, 49, qRgb(1, 2, 3));
    const QImage repeated = makeThumbnail(small);
    // A source smaller than the thumbnail repeats pixels. 227*100/228 = 99 and 127*50/128 = 49,
    // and 226 and 126 map to the same (99, 49), so both corners show the marked pixel.
    EXPECT_EQ(repeated.pixel(227, 127), qRgb(1, 2, 3));
    EXPECT_EQ(repeated.pixel(226, 126), qRgb(1, 2, 3));
    // A null image gives a null thumbnail.
    EXPECT_TRUE(makeThumbnail(QImage()).isNull());
}
