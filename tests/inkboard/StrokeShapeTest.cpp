// Pen strokes and shapes: the segment distance, the press rules, drawing,
// rescaling, and the sixteen shapes a drag makes.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelFakes.h"
#include "model/BoardMessages.h"
#include "model/CurveItem.h"
#include "model/ShapeBuilder.h"
#include "model/ShapeItem.h"
#include "model/ShapeItem3.h"
#include "model/StrokeBuilder.h"

using namespace inkboard;
using namespace inkboard::testing;

namespace {

// Builds with origin (0, 0), so client points are page points. It returns null when buildStroke
// refuses the points.
std::unique_ptr<CurveItem> stroke(const std::vector<PointF>& pts, int kind = kPenPlain, float width = 6,
                                  const Picture* picture = nullptr)
{
    auto s = buildStroke(pts, {0, 0}, kind, 0xFF112233, width, picture, nullptr);
    return s;
}

// Passes the press both in item coordinates and in page coordinates. Selection persists between
// calls on the same item, which several tests rely on.
bool pressSelects(GraphicsItem& item, PointF p)
{
    item.onMouseDown(item.toLocal(p), p);
    return item.isSelected();
}

}  // namespace

TEST(SegmentDistance, HeronWithTheFootBetweenTheEnds)
{
    struct Case {
        const char* what;
        PointF a, p, b;
        float distance;
        bool inside;
    };
    // "at an end" shows that a foot exactly on an end point does not count as inside.
    const Case cases[] = {
        {"above the middle", {0, 0}, {50, 11}, {100, 0}, 11, true},
        {"on the line", {0, 0}, {37, 0}, {100, 0}, 0, true},
        {"on a long slanted line", {0, 0}, {333.3f, 111.1f}, {3000, 1000}, 0, true},
        {"past the end", {0, 0}, {103, 1}, {100, 0}, 1, false},
        {"before the start", {0, 0}, {-2, 5}, {100, 0}, 5, false},
        {"at an end", {0, 0}, {100, 0}, {100, 0}, 0, false},
    };
    for (const Case& c : cases) {
        const SegmentDistance d = pointToSegmentDistance(c.a, c.p, c.b);
        EXPECT_NEAR(d.distance, c.distance, 0.05) << c.what;
        EXPECT_EQ(d.inside, c.inside) << c.what;
    }
    // A zero-length segment: the distance must still be a number rather than the result of
    // dividing by a length of zero, and it is never inside.
    const SegmentDistance zero = pointToSegmentDistance({5, 5}, {5, 6}, {5, 5});
    EXPECT_FALSE(zero.inside);
    EXPECT_TRUE(std::isfinite(zero.distance));
}

TEST(StrokePress, ToleranceIsTheWidthAtLeastTwelve)
{
    struct Case {
        float width;
        float offset;
        bool selects;
    };
    // The tolerance is max(width, 12) and the distance must be below it: width 6 takes 11 but not
    // 12, and width 20 takes 19 but not 20.
    const Case cases[] = {{6, 11, true}, {6, 12, false}, {20, 19, true}, {20, 20, false}, {6, 0, true}};
    for (const Case& c : cases) {
        // A corner, so the press lies within the stroke's bounds whatever the offset.
        auto s = stroke({{0, 0}, {200, 0}, {200, 100}}, kPenPlain, c.width);
        EXPECT_EQ(pressSelects(*s, {100, c.offset}), c.selects) << "width " << c.width << " offset " << c.offset;
    }
}

TEST(StrokePress, PastTheLastSegmentEndDoesNotSelect)
{
    auto s = stroke({{0, 0}, {100, 0}, {200, 0}});
    // (203, 0) lies on the line's extension but past the last end, so the foot is outside the
    // segment and the press misses.
    EXPECT_FALSE(pressSelects(*s, {203, 0}));
    EXPECT_TRUE(pressSelects(*s, {150, 0}));
    // Selected, it stays so for any press within its bounds.
    EXPECT_TRUE(pressSelects(*s, {210, 10}));
    // A press outside the bounds clears the selection again.
    EXPECT_FALSE(pressSelects(*s, {300, 0}));
}

TEST(StrokePress, ASingleStampIsHitInsideItsPicture)
{
    FakePicture star(24, 24);
    // A 24 x 24 picture centred on (50, 50) spans 38 to 62 on each axis.
    auto s = stroke({{50, 50}}, kPenStamp, 6, &star);
    ASSERT_TRUE(s);
    EXPECT_FALSE(pressSelects(*s, {50, 70}));  // outside its bounds
    EXPECT_TRUE(pressSelects(*s, {55, 45}));
    // Cleared by hand, because a selected item would take any press within its bounds and hide the
    // picture test.
    s->setSelected(false);
    EXPECT_FALSE(pressSelects(*s, {63, 50}));  // inside the bounds, outside the picture
}

TEST(StrokePen, HighlighterAndOpaqueAlpha)
{
    CurveItem c({0, 0, 10, 10}, nullptr);
    c.setPen(kPenHighlighter, 0xFFAABBCC, 6, nullptr);
    // The highlighter replaces the given alpha with 0x80. A plain pen with alpha 0 is made fully
    // opaque.
    EXPECT_EQ(c.colour(), 0x80AABBCCu);
    c.setPen(kPenPlain, 0x00AABBCC, 6, nullptr);
    EXPECT_EQ(c.colour(), 0xFFAABBCCu);
}

TEST(StrokeDraw, EachPenKind)
{
    FakePicture picture(20, 10);
    struct Case {
        int kind;
        float width;
        const Picture* picture;
        std::size_t curves, pictures;
    };
    // Chisel draws six curves at width 6 and none at 0.5. Stamp draws one picture per point, three
    // here. Stamp and texture draw nothing without a picture.
    const Case cases[] = {
        {kPenPlain, 6, nullptr, 1, 0},       {kPenHighlighter, 6, nullptr, 1, 0}, {kPenFading, 6, nullptr, 1, 0},
        {kPenChisel, 6, nullptr, 6, 0},      {kPenChisel, 0.5f, nullptr, 0, 0},   {kPenStamp, 6, &picture, 0, 3},
        {kPenStamp, 6, nullptr, 0, 0},       {kPenTexture, 6, &picture, 1, 0},    {kPenTexture, 6, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        CurveItem s({0, 0, 100, 100}, nullptr);
        s.setPoints({{0, 0}, {50, 50}, {100, 100}});
        s.setPen(c.kind, 0xFF0000FF, c.width, c.picture);
        RecordingGraphics g;
        s.draw(g);
        EXPECT_EQ(g.count("curve"), c.curves) << "kind " << c.kind;
        EXPECT_EQ(g.count("picture"), c.pictures) << "kind " << c.kind;
    }
}

TEST(StrokeDraw, ChiselCopiesRunAlongTheDiagonal)
{
    CurveItem s({0, 0, 100, 100}, nullptr);
    s.setPoints({{0, 0}, {100, 100}});
    s.setPen(kPenChisel, 0xFF000000, 6, nullptr);
    RecordingGraphics g;
    s.draw(g);
    ASSERT_EQ(g.count("curve"), 6u);
    // Only the first and last copies are checked: the first is offset (-3, 3), and the last is
    // offset (2, -2) and drawn with a pen 2 wide.
    EXPECT_FLOAT_EQ(g.calls.front().translation.x, -3);
    EXPECT_FLOAT_EQ(g.calls.front().translation.y, 3);
    EXPECT_FLOAT_EQ(g.calls.back().translation.x, 2);
    EXPECT_FLOAT_EQ(g.calls.back().translation.y, -2);
    EXPECT_FLOAT_EQ(g.calls.back().pen.width, 2);
}

TEST(StrokeDraw, StampsSitCentredOnTheirPointsInWholePixels)
{
    FakePicture picture(21, 11);
    CurveItem s({0, 0, 10, 10}, nullptr);
    // The box 0 to 10 has its centre at 5, so the point is stored as (0.5, 0.5).
    s.setPoints({{5.5f, 5.5f}});  // (0.5, 0.5) from the centre
    s.setPen(kPenStamp, 0, 6, &picture);
    RecordingGraphics g;
    s.draw(g);
    ASSERT_EQ(g.count("picture"), 1u);
    // The half-sizes are whole numbers, 21 / 2 = 10 and 11 / 2 = 5, and truncation goes toward
    // zero, so -9.5 becomes -9, not -10.
    EXPECT_FLOAT_EQ(g.calls[0].rect.x, -9);  // trunc(0.5 - 10)
    EXPECT_FLOAT_EQ(g.calls[0].rect.y, -4);  // trunc(0.5 - 5)
}

TEST(Rescaling, PointsStretchWithTheBoxFromTheGrab)
{
    // The box is 100 x 40 with centre (50, 20); its points are stored relative to that centre.
    auto s = stroke({{0, 0}, {50, 40}, {100, 0}});
    ASSERT_FLOAT_EQ(s->width(), 100);
    ASSERT_FLOAT_EQ(s->height(), 40);
    // (25, 20) lies on the first segment, so the press selects, and a later press on a handle then
    // grabs it.
    ASSERT_TRUE(pressSelects(*s, {25, 20}));
    const auto before = s->points();
    // The right edge handle, dragged right by 50: width 200.
    const RectF b = s->bounds();
    const PointF handle{b.x + b.width - 8, b.y + b.height / 2};
    s->onMouseDown(s->toLocal(handle), handle);
    s->onMouseMove({}, {handle.x + 50, handle.y}, MK_LBUTTON);
    // The width grows by twice the drag, 100 + 2 x 50 = 200. Each stored x doubles and y is
    // untouched.
    EXPECT_FLOAT_EQ(s->width(), 200);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_FLOAT_EQ(s->points()[i].x, before[i].x * 2);
        EXPECT_FLOAT_EQ(s->points()[i].y, before[i].y);
    }
}

TEST(Rescaling, AFlatLineKeepsItsZeroHeightPoints)
{
    // A 100-long horizontal line about the origin, with a height of 0.
    auto line = buildShape(kShapeLine, 0xFF000000, 6, {-50, 0}, {50, 0}, {50, 0}, {0, 0}, nullptr);
    auto* shape = static_cast<ShapeItem*>(line.get());
    // A handle answers only once the item is selected, so the line is pressed first.
    ASSERT_TRUE(pressSelects(*shape, {0, 3}));  // on the line first: its handles then answer
    const RectF b = shape->bounds();
    const PointF right{b.x + b.width - 8, 0};
    ASSERT_TRUE(pressSelects(*shape, right));
    shape->onMouseMove({}, {right.x + 50, 0}, MK_LBUTTON);
    EXPECT_FLOAT_EQ(shape->width(), 200);
    EXPECT_FLOAT_EQ(shape->points()[0].x, -100);
    EXPECT_FLOAT_EQ(shape->points()[1].x, 100);
    // Resized vertically the box grows to 32, the points stay on the line.
    const PointF bottom{0, b.y + b.height - 8};
    shape->onMouseDown(shape->toLocal(bottom), bottom);
    shape->onMouseMove({}, {0, bottom.y + 30}, MK_LBUTTON);
    // The box takes on some height, at least 32, yet both points keep y = 0.
    EXPECT_GE(shape->height(), 32);
    EXPECT_FLOAT_EQ(shape->points()[0].y, 0);
    EXPECT_FLOAT_EQ(shape->points()[1].y, 0);
}

TEST(ShapePress, OutlinesAreHitNearTheirEdgesEllipsesAnywhere)
{
    auto rect = buildShape(kShapeRectangle, 0xFF000000, 6, {0, 0}, {400, 300}, {400, 300}, {0, 0}, nullptr);
    // An unselected rectangle ignores a press in its middle; it takes only presses near the
    // outline.
    EXPECT_FALSE(pressSelects(*rect, {200, 150}));
    EXPECT_TRUE(pressSelects(*rect, {200, 5}));
    // Selected, it stays so anywhere within its bounds, away from the outline too.
    EXPECT_TRUE(pressSelects(*rect, {200, 150}));
    EXPECT_FALSE(pressSelects(*rect, {500, 150}));

    auto ellipse = buildShape(kShapeEllipse, 0xFF000000, 6, {0, 0}, {400, 300}, {400, 300}, {0, 0}, nullptr);
    EXPECT_TRUE(pressSelects(*ellipse, {200, 150}));

    // The closing edge of a triangle counts; a two-point line has none.
    auto triangle = buildShape(kShapeRightTriangle, 0xFF000000, 6, {0, 0}, {100, 100}, {100, 100}, {0, 0}, nullptr);
    EXPECT_TRUE(pressSelects(*triangle, {3, 60}));  // on the edge from (0, 100) back to (0, 0)
    auto line = buildShape(kShapeLine, 0xFF000000, 6, {0, 0}, {100, 100}, {100, 100}, {0, 0}, nullptr);
    // (100, 20) is within the line's bounds but far from its one segment. With no closing edge,
    // nothing else is near it.
    EXPECT_FALSE(pressSelects(*line, {100, 20}));
    auto cube = buildShape(kShapeCube, 0xFF000000, 6, {0, 0}, {90, 60}, {90, 60}, {0, 0}, nullptr);
    EXPECT_TRUE(pressSelects(*cube, {45, 30}));
}

TEST(ShapeDraw, LineEndsOfTheFiveLineKinds)
{
    struct Case {
        int kind;
        LineCap start, end;
        bool roundDash;
        DashStyle dash;
        bool hatch;
    };
    const Case cases[] = {
        {kShapeLine, LineCap::round, LineCap::round, true, DashStyle::solid, false},
        {kShapeArrow, LineCap::round, LineCap::arrowAnchor, true, DashStyle::solid, false},
        {kShapeDashedLine, LineCap::round, LineCap::round, false, DashStyle::dash, false},
        {kShapeAnchoredLine, LineCap::roundAnchor, LineCap::roundAnchor, false, DashStyle::solid, false},
        {kShapeHatchedLine, LineCap::flat, LineCap::flat, false, DashStyle::solid, true},
    };
    for (const Case& c : cases) {
        // Dragged from page (100, 0) to (0, 0): centre 50, so the end stored relative to the
        // centre is at -50.
        auto item = buildShape(c.kind, 0xFF00FF00, 6, {100, 0}, {0, 0}, {0, 0}, {0, 0}, nullptr);
        RecordingGraphics g;
        item->draw(g);
        ASSERT_EQ(g.count("line"), 1u) << c.kind;
        const DrawCall& line = g.calls[0];
        EXPECT_EQ(line.pen.startCap, c.start) << c.kind;
        EXPECT_EQ(line.pen.endCap, c.end) << c.kind;
        EXPECT_EQ(line.pen.roundDashCap, c.roundDash) << c.kind;
        EXPECT_EQ(line.pen.dash, c.dash) << c.kind;
        EXPECT_EQ(line.pen.hatch, c.hatch) << c.kind;
        // Dragged right to left: the line ends (and an arrow points) at the left.
        EXPECT_FLOAT_EQ(line.points[1].x, -50) << c.kind;
    }
}

TEST(ShapeDraw, CubeCornersFromItsBox)
{
    ShapeItem3 cube({-45, -30, 90, 60}, nullptr);
    cube.setStyle(kShapeCube, 0xFF000000, 6);
    RecordingGraphics g;
    cube.draw(g);
    // The six lines are calls 1 to 6; call 0 is some other drawing call.
    ASSERT_EQ(g.count("line"), 6u);
    // Visible edges leave K, hidden (dashed) ones leave M.
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_FLOAT_EQ(g.calls[i].points[0].x, 15);
        EXPECT_FLOAT_EQ(g.calls[i].points[0].y, -10);
        EXPECT_EQ(g.calls[i].pen.dash, DashStyle::solid);
    }
    for (std::size_t i = 4; i <= 6; ++i) {
        EXPECT_FLOAT_EQ(g.calls[i].points[0].x, -15);
        EXPECT_FLOAT_EQ(g.calls[i].points[0].y, 10);
        EXPECT_EQ(g.calls[i].pen.dash, DashStyle::dash);
    }
}

// Every kind from one drag, in client pixels with the origin at (10, 20).
TEST(ShapeFromDrag, SixteenKindsFromOneDrag)
{
    // Subtracting the origin, the press is at page (100, 100) and the release at (60, 130), so the
    // drag's box spans x 60..100 and y 100..130.
    const PointF origin{10, 20}, A{110, 120}, B{70, 150}, C = B;  // page a (100, 100), b (60, 130)
    struct Case {
        int kind;
        RectF box;
        std::size_t points;
        const char* type;
    };
    // The expected height of a hexagon 40 wide, about 34.641.
    const float hex = 40 * std::sqrt(3.0f) / 2;
    // The expected pentagon height from this formula, about 38.04 for a width of 40.
    const float pent = static_cast<float>(40 * (std::cos(0.62831852) + 1) / (2 * std::sin(1.25663704)));
    // Square, circle and star use the width for both sides and grow down from y 100. Cube and
    // pyramid are ShapeItem3, whose point counts are not checked.
    const Case cases[] = {
        {kShapeLine, {60, 100, 40, 30}, 2, "ShapeItem"},       {kShapeArrow, {60, 100, 40, 30}, 2, "ShapeItem"},
        {kShapeDashedLine, {60, 100, 40, 30}, 2, "ShapeItem"}, {kShapeAnchoredLine, {60, 100, 40, 30}, 2, "ShapeItem"},
        {kShapeHatchedLine, {60, 100, 40, 30}, 2, "ShapeItem"}, {kShapeSquare, {60, 100, 40, 40}, 4, "ShapeItem"},
        {kShapeRectangle, {60, 100, 40, 30}, 4, "ShapeItem"},  {kShapeCircle, {60, 100, 40, 40}, 4, "ShapeItem"},
        {kShapeEllipse, {60, 100, 40, 30}, 4, "ShapeItem"},    {kShapeIsosceles, {60, 100, 40, 30}, 3, "ShapeItem"},
        {kShapeRightTriangle, {60, 100, 40, 30}, 3, "ShapeItem"}, {kShapeStar, {60, 100, 40, 40}, 10, "ShapeItem"},
        {kShapeHexagon, {60, 100, 40, hex}, 6, "ShapeItem"},   {kShapeCube, {60, 100, 40, 30}, 0, "ShapeItem3"},
        {kShapePyramid, {60, 100, 40, 30}, 0, "ShapeItem3"},   {kShapePentagon, {60, 100, 40, pent}, 5, "ShapeItem"},
    };
    for (const Case& c : cases) {
        auto item = buildShape(c.kind, 0xFF000000, 6, A, B, C, origin, nullptr);
        ASSERT_TRUE(item) << c.kind;
        const bool solid = dynamic_cast<ShapeItem3*>(item.get()) != nullptr;
        EXPECT_EQ(solid ? "ShapeItem3" : "ShapeItem", std::string(c.type)) << c.kind;
        // The box is rebuilt from the centre and the size, since items store their points about
        // the centre.
        const RectF box{item->center().x - item->width() / 2, item->center().y - item->height() / 2, item->width(),
                        item->height()};
        EXPECT_NEAR(box.x, c.box.x, 1e-3) << c.kind;
        EXPECT_NEAR(box.y, c.box.y, 1e-3) << c.kind;
        EXPECT_NEAR(box.width, c.box.width, 1e-3) << c.kind;
        EXPECT_NEAR(box.height, c.box.height, 1e-3) << c.kind;
        if (!solid) {
            EXPECT_EQ(static_cast<ShapeItem*>(item.get())->points().size(), c.points) << c.kind;
        }
    }
}

TEST(ShapeFromDrag, PointsOfTheAsymmetricKinds)
{
    auto right = buildShape(kShapeRightTriangle, 0, 6, {0, 0}, {100, 50}, {100, 50}, {0, 0}, nullptr);
    auto* tri = static_cast<ShapeItem*>(right.get());
    // Adding the centre turns the stored point back into page coordinates. The right angle sits at
    // the press x and the release y.
    const PointF corner = tri->points()[2] + tri->center();
    EXPECT_FLOAT_EQ(corner.x, 0);
    EXPECT_FLOAT_EQ(corner.y, 50);

    auto star = buildShape(kShapeStar, 0, 6, {100, 100}, {60, 130}, {60, 130}, {0, 0}, nullptr);
    auto* s = static_cast<ShapeItem*>(star.get());
    // The square is 60..100 by 100..140, so its top edge is y 100 and its middle is x 80.
    EXPECT_FLOAT_EQ(s->points()[0].y + s->center().y, 100);  // top point on the square's top edge
    EXPECT_FLOAT_EQ(s->points()[0].x + s->center().x, 80);
    EXPECT_NEAR(s->points()[5].y, 20 / (std::tan(1.25663704) * std::sin(0.62831852) + std::cos(0.62831852)), 1e-3);

    auto iso = buildShape(kShapeIsosceles, 0, 6, {0, 0}, {100, 50}, {100, 50}, {0, 0}, nullptr);
    auto* t = static_cast<ShapeItem*>(iso.get());
    EXPECT_FLOAT_EQ(t->points()[1].x + t->center().x, 50);  // apex mid-press side
    EXPECT_FLOAT_EQ(t->points()[1].y + t->center().y, 0);
}

TEST(ShapeFromDrag, SmallestDragsAndDegenerateShapes)
{
    // (15, 15) is refused while (16, 0) is accepted, so the diagonal length alone does not decide
    // the smallest drag.
    EXPECT_FALSE(buildShape(kShapeLine, 0, 6, {0, 0}, {15, 15}, {15, 15}, {0, 0}, nullptr));
    auto line = buildShape(kShapeLine, 0, 6, {0, 0}, {16, 0}, {16, 0}, {0, 0}, nullptr);
    ASSERT_TRUE(line);
    EXPECT_FLOAT_EQ(line->height(), 0);
    auto hexagon = buildShape(kShapeHexagon, 0, 6, {0, 0}, {16, 0}, {16, 0}, {0, 0}, nullptr);
    // A hexagon 16 wide has height 16 x sqrt(3) / 2, about 13.856.
    EXPECT_NEAR(hexagon->height(), 13.856, 1e-3);
    auto square = buildShape(kShapeSquare, 0, 6, {0, 0}, {16, 0}, {16, 0}, {0, 0}, nullptr);
    EXPECT_FLOAT_EQ(square->width(), 16);
    EXPECT_FLOAT_EQ(square->height(), 16);
    // Straight down: a hexagon of no size, still selectable within its 32 x 32 bounds.
    auto flat = buildShape(kShapeHexagon, 0, 6, {0, 0}, {0, 40}, {0, 40}, {0, 0}, nullptr);
    EXPECT_FLOAT_EQ(flat->width(), 0);
    EXPECT_FLOAT_EQ(flat->height(), 0);
    EXPECT_FLOAT_EQ(flat->bounds().width, 32);
    RecordingGraphics g;
    flat->draw(g);
    EXPECT_TRUE(g.calls.size() <= 1u);  // a polygon of one point at most, nothing visible
}

TEST(ShapeFromDrag, RubberBandFollowsTheCurrentPoint)
{
    RecordingGraphics g;
    drawShapeRubberBand(g, kShapeSquare, 0xFF00FF00, 4, {100, 100}, {60, 130});
    ASSERT_EQ(g.count("polygon"), 1u);
    const DrawCall& c = g.calls[0];
    // The press (100, 100) and the current point (60, 130) make a square 40 wide running down from
    // the press.
    EXPECT_FLOAT_EQ(c.translation.x, 80);  // centre of the square 60..100 x 100..140
    EXPECT_FLOAT_EQ(c.translation.y, 120);
    RecordingGraphics cube;
    drawShapeRubberBand(cube, kShapeCube, 0xFF00FF00, 4, {0, 0}, {90, 60});
    EXPECT_EQ(cube.count("line"), 6u);
}

TEST(PenRelease, StrokesNeedPointsAndABox)
{
    FakePicture stamp(10, 10);
    EXPECT_FALSE(stroke({{0, 0}}));
    // A drag to (7, 7) is refused while (7, 8) is accepted.
    EXPECT_FALSE(stroke({{0, 0}, {7, 7}}));
    EXPECT_TRUE(stroke({{0, 0}, {7, 8}}));
    // One point is enough for a stamp that has a picture.
    EXPECT_TRUE(stroke({{0, 0}}, kPenStamp, 6, &stamp));
    auto fading = stroke({{0, 0}, {50, 50}}, kPenFading);
    EXPECT_TRUE(fading->isTransient());
    // Page points are client points less the origin, stored about the centre.
    auto moved = buildStroke({{100, 100}, {200, 150}}, {50, 50}, kPenPlain, 0, 6, nullptr, nullptr);
    EXPECT_FLOAT_EQ(moved->center().x, 100);
    EXPECT_FLOAT_EQ(moved->center().y, 75);
    EXPECT_FLOAT_EQ(moved->points()[0].x, -50);
}

TEST(PenMove, StampSpacingCarriesTheRemainderOver)
{
    FakePicture stamp(10, 10);  // a step of 12 pixels
    std::vector<PointF> points{{0, 0}};
    appendPenPoint(points, {30, 0}, kPenStamp, &stamp);  // 2.5 steps
    ASSERT_EQ(points.size(), 3u);
    // Stamps are added at 12 and 24. The 6 left over from the move to 30 is carried into the next
    // move.
    EXPECT_FLOAT_EQ(points[2].x, 24);
    appendPenPoint(points, {31.2f, 0}, kPenStamp, &stamp);  // 7.2 from the last stamp: not a step yet
    EXPECT_EQ(points.size(), 3u);
    appendPenPoint(points, {37.2f, 0}, kPenStamp, &stamp);  // 0.6 steps past the first move: 13.2 from the last stamp
    EXPECT_EQ(points.size(), 4u);
    // Without a picture, or with one of no width, every move adds its point.
    FakePicture empty(0, 10);
    std::vector<PointF> plain{{0, 0}};
    appendPenPoint(plain, {1000, 0}, kPenStamp, &empty);
    appendPenPoint(plain, {1001, 0}, kPenPlain, nullptr);
    // The starting point plus one added point from each of the two moves.
    EXPECT_EQ(plain.size(), 3u);
}
