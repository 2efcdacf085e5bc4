// Where the overlays draw, as pure functions of a 1920 x 1080 screen: the
// spotlight's radius steps, held centre, hole and zoomed strips; the
// magnifier's zoom steps, shown rectangle and pan limits; the pen overlay's
// close rectangle, the widths it draws with and how much of a line it draws
// in one go.
#include <gtest/gtest.h>

#include <vector>

#include "ui/BrushWnd.h"
#include "ui/MagniferWnd.h"
#include "ui/SpotlightWnd.h"

namespace {
using namespace castora3;

const QSize kScreen(1920, 1080);

TEST(SpotlightGeometry, RadiusGrowsInStepsToSevenSixteenthsOfTheHeightAndShrinksTo100)
{
    std::vector<int> grown;
    int r = SpotlightWnd::kInitialRadius;
    for (int i = 0; i < 14; ++i)
        grown.push_back(r = SpotlightWnd::grownRadius(r, kScreen.height()));
    EXPECT_EQ(grown, (std::vector<int>{260, 280, 300, 320, 340, 360, 380, 400, 420, 440, 460, 472, 472, 472}));

    for (int i = 0; i < 30; ++i)
        r = SpotlightWnd::shrunkRadius(r);
    EXPECT_EQ(r, 100);
    EXPECT_EQ(SpotlightWnd::shrunkRadius(110), 100);
}

TEST(SpotlightGeometry, DrawingCentreKeepsTheHoleOnTheScreen)
{
    struct Case {
        QPoint centre;
        int radius;
        int shape;
        QPoint drawn;
    };
    const Case cases[] = {
        {{5, 5}, 240, SpotlightWnd::circle, {240, 240}},
        {{5, 5}, 240, SpotlightWnd::square, {240, 240}},
        {{1920, 1080}, 240, SpotlightWnd::circle, {1680, 840}},
        {{960, 540}, 240, SpotlightWnd::circle, {960, 540}},
        // The band spans the width: only its height is held.
        {{5, 5}, 240, SpotlightWnd::band, {5, 240}},
        // A hole larger than the screen: the lower bound wins.
        {{100, 100}, 600, SpotlightWnd::circle, {600, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotlightWnd::drawingCentre(c.centre, c.radius, c.shape, kScreen), c.drawn)
            << c.centre.x() << "," << c.centre.y() << " r " << c.radius << " shape " << c.shape;
}

TEST(SpotlightGeometry, HoleAndZoomedPartsPerShape)
{
    const QPoint drawn(960, 540);
    EXPECT_EQ(SpotlightWnd::holeRect(drawn, 240, SpotlightWnd::circle, false, kScreen), QRect(720, 300, 480, 480));
    EXPECT_EQ(SpotlightWnd::holeRect(drawn, 240, SpotlightWnd::band, false, kScreen), QRect(16, 300, 1888, 480));
    EXPECT_EQ(SpotlightWnd::holeRect(drawn, 240, SpotlightWnd::band, true, kScreen), QRect(0, 300, 1888, 480));

    // Circle and square: the part half the hole's size around the centre, drawn twice as large.
    EXPECT_EQ(SpotlightWnd::zoomSource(drawn, drawn, 240, SpotlightWnd::square, kScreen), QRect(840, 420, 240, 240));
    EXPECT_EQ(SpotlightWnd::zoomTarget(drawn, 240, SpotlightWnd::square, kScreen), QRect(720, 300, 480, 480));

    // The band shows half the screen's width, its strip following the centre's x.
    struct Strip {
        int centreX;
        int from;
    };
    for (const Strip s : {Strip{0, 0}, Strip{960, 480}, Strip{1920, 960}, Strip{1500, 960}}) {
        const QPoint centre(s.centreX, 540);
        EXPECT_EQ(SpotlightWnd::zoomSource(centre, drawn, 240, SpotlightWnd::band, kScreen), QRect(s.from, 420, 960, 240))
            << "centre x " << s.centreX;
    }
    EXPECT_EQ(SpotlightWnd::zoomTarget(drawn, 240, SpotlightWnd::band, kScreen), QRect(0, 300, 1920, 480));
}

TEST(SpotlightGeometry, MovesStayOnTheScreen)
{
    EXPECT_EQ(SpotlightWnd::movedCentre({960, 540}, 10, -3, kScreen), QPoint(970, 537));
    EXPECT_EQ(SpotlightWnd::movedCentre({20, 540}, -70, 0, kScreen), QPoint(0, 540));
    EXPECT_EQ(SpotlightWnd::movedCentre({1900, 1070}, 50, 50, kScreen), QPoint(1920, 1080));
}

TEST(MagnifierGeometry, ZoomStepsStayWithinTwoAndFour)
{
    float zoom = MagniferWnd::kMinZoom;
    for (int i = 0; i < 10; ++i)
        zoom = MagniferWnd::zoomedBy(zoom, 0.1f);
    EXPECT_NEAR(zoom, 3.0f, 1e-4);
    for (int i = 0; i < 15; ++i)
        zoom = MagniferWnd::zoomedBy(zoom, 0.1f);
    EXPECT_EQ(zoom, 4.0f);
    EXPECT_EQ(MagniferWnd::zoomedBy(2.0f, -0.1f), 2.0f);
    EXPECT_EQ(MagniferWnd::zoomedBy(2.0f, 0.0f), 2.0f);
}

TEST(MagnifierGeometry, ShownRectangleAndPanLimits)
{
    EXPECT_EQ(MagniferWnd::sourceRect({960, 540}, 2.0f, kScreen), QRect(480, 270, 960, 540));
    EXPECT_EQ(MagniferWnd::sourceRect({960, 540}, 4.0f, kScreen), QRect(720, 405, 480, 270));

    // Every move adds the offset from the press point again, divided by zoom squared.
    EXPECT_EQ(MagniferWnd::pannedCentre({960, 540}, {100, 100}, {60, 120}, 2.0f, kScreen), QPoint(970, 535));

    // Dragging right moves the view left until 480; dragging left, right until 1440.
    QPoint centre(960, 540);
    for (int i = 0; i < 100; ++i)
        centre = MagniferWnd::pannedCentre(centre, {500, 500}, {900, 500}, 2.0f, kScreen);
    EXPECT_EQ(centre, QPoint(480, 540));
    for (int i = 0; i < 100; ++i)
        centre = MagniferWnd::pannedCentre(centre, {900, 500}, {100, 100}, 2.0f, kScreen);
    EXPECT_EQ(centre, QPoint(1440, 810));
}

TEST(BrushGeometry, CloseRectangleAndWidths)
{
    EXPECT_EQ(BrushWnd::closeRectFor(1920, {40, 40}), QRect(1878, 2, 40, 40));
    EXPECT_EQ(BrushWnd::closeRectFor(1280, {40, 40}), QRect(1238, 2, 40, 40));

    struct Width {
        int requested;
        int pen;
        int eraser;
    };
    const Width widths[] = {{-5, 1, 0}, {0, 1, 0}, {1, 1, 1}, {5, 5, 5}, {64, 64, 64}, {100, 64, 100},
                            {200, 64, 200}, {5000, 64, 1920}};
    for (const Width& w : widths) {
        EXPECT_EQ(BrushWnd::penWidthFor(w.requested), w.pen) << w.requested;
        EXPECT_EQ(BrushWnd::eraserWidthFor(w.requested, {1920, 1080}), w.eraser) << w.requested;
    }
    EXPECT_EQ(BrushWnd::eraserWidthFor(5000, {1080, 1920}), 1920);
}

TEST(BrushGeometry, ALineIsDrawnInOneGoUpToItsPointAndLengthBudget)
{
    // 64 x (1920 + 1080) pixels of length at most.
    EXPECT_EQ(BrushWnd::maxLineLength(kScreen), 192000.0);
    const auto line = [](std::size_t count, auto pointAt) {
        std::vector<QPoint> points;
        for (std::size_t i = 0; i < count; ++i)
            points.push_back(pointAt(static_cast<int>(i)));
        return points;
    };
    struct Case {
        const char* name;
        std::vector<QPoint> points;
        std::size_t drawn;
    };
    const Case cases[] = {
        {"a hand's stroke", line(300, [](int i) { return QPoint(100 + i, 200 + i % 7); }), 300},
        {"many short steps", line(10000, [](int i) { return QPoint(i % 1000, i / 1000); }), 4096},
        // Corner to corner is 2203 pixels: 87 steps fit, the 88th does not.
        {"corner to corner", line(1000, [](int i) { return i % 2 ? QPoint(1919, 1079) : QPoint(0, 0); }), 88},
        {"a first step past the budget is still drawn", {{0, 0}, {300000, 0}, {0, 0}}, 2},
        {"one point", {{5, 5}}, 1},
        {"none", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrushWnd::drawablePoints(c.points, kScreen), c.drawn) << c.name;
}

}  // namespace
