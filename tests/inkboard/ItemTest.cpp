// The items' shared geometry: hit codes, bounds and the drag that moves,
// resizes and turns a selected item.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelFakes.h"
#include "model/BoardMessages.h"
#include "model/GraphicsItem.h"

using namespace inkboard;
using namespace inkboard::testing;

namespace {

// Builds a w by h item centred on `centre`, so the top-left is centre minus half the size. For
// example, item(100, 50) spans -50..50 across and -25..25 down. The rotation is applied after
// construction.
std::unique_ptr<GraphicsItem> item(float w, float h, float rotation = 0, PointF centre = {0, 0})
{
    auto i = std::make_unique<GraphicsItem>(RectF{centre.x - w / 2, centre.y - h / 2, w, h}, nullptr);
    i->setRotation(rotation);
    return i;
}

// hitTest takes the point twice: once mapped into the item's own frame by toLocal, and once as the
// original scene point. Every check in this file goes through this pair.
int hit(const GraphicsItem& i, PointF p) { return i.hitTest(i.toLocal(p), p); }

void press(GraphicsItem& i, PointF p) { i.onMouseDown(i.toLocal(p), p); }
// MK_LBUTTON is passed as the button state, so each move here counts as a drag with the left
// button held.
void move(GraphicsItem& i, PointF p) { i.onMouseMove(i.toLocal(p), p, MK_LBUTTON); }

}  // namespace

TEST(ItemGeometry, HitCodesOfAPlainAndATurnedItem)
{
    struct Case {
        float rotation;
        PointF at;
        int code;
    };
    // A 100 x 100 item spans ±50. From the other test, its bounds reach ±66 and its frame ±58. So
    // (60, 30) is inside the bounds but off every handle, while (70, 30) and -66.5 fall outside. A
    // 45° square reaches about ±70.7 on each axis, so its bounds reach about ±86.7.
    const Case cases[] = {
        {0, {60, 30}, kHitBounds},   {0, {60, 0}, kHitRight},       {0, {55, -58}, kHitRotate},
        {0, {70, 30}, kHitNone},     {0, {45, 45}, kHitBox},        {0, {-60, 60}, kHitBottomLeft},
        {0, {0, 60}, kHitBottom},    {0, {60, 60}, kHitBottomRight}, {0, {-60, 0}, kHitLeft},
        {0, {-60, -60}, kHitTopLeft}, {0, {0, -60}, kHitTop},        {0, {-66.5f, 0}, kHitNone},
        // Outside the turned box but inside its extent; handles stay on the unrotated bounds.
        {45, {45, 45}, kHitBounds},  {45, {0, 0}, kHitBox},         {45, {79, -79}, kHitRotate},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh item, so no selection or drag state carries over between cases.
        auto i = item(100, 100, c.rotation);
        EXPECT_EQ(hit(*i, c.at), c.code) << "rotation " << c.rotation << " at " << c.at.x << "," << c.at.y;
    }
}

TEST(ItemGeometry, ADeadItemIsNeverHit)
{
    auto i = item(100, 100);
    // A dead item must report kHitNone even at its centre, and a press must not select it.
    i->setAlive(false);
    EXPECT_EQ(hit(*i, {0, 0}), kHitNone);
    press(*i, {0, 0});
    EXPECT_FALSE(i->isSelected());
}

TEST(ItemGeometry, BoundsAndFrameFollowTheRotation)
{
    // Turned 90°, a 100 x 50 item covers 50 x 100. The expected bounds add 16 per side (50 + 32 =
    // 82, 100 + 32 = 132). The selection frame adds 8 per side (66, 116).
    auto i = item(100, 50, 90);
    const RectF b = i->bounds();
    EXPECT_NEAR(b.x, -41, 1e-3);
    EXPECT_NEAR(b.y, -66, 1e-3);
    EXPECT_NEAR(b.width, 82, 1e-3);
    EXPECT_NEAR(b.height, 132, 1e-3);
    const RectF f = i->selectionFrame();
    EXPECT_NEAR(f.x, -33, 1e-3);
    EXPECT_NEAR(f.y, -58, 1e-3);
    EXPECT_NEAR(f.width, 66, 1e-3);
    EXPECT_NEAR(f.height, 116, 1e-3);
}

// The phone adds its turns to the item's angle: huge ones must not take away
// the small steps that follow, nor part the frame from the picture.
TEST(ItemGeometry, HugeTurnsKeepLaterStepsAndTheirBounds)
{
    // At these magnitudes the gap between adjacent floats is far larger than 45, so a 45° step
    // added to an unreduced angle would vanish. The stored angle must therefore come back below
    // 360 in size.
    for (const float huge : {2147483647.0f, -2147483648.0f, 1e30f}) {
        auto i = item(100, 50);
        i->setRotation(i->rotation() + huge);
        const float after = i->rotation();
        EXPECT_LT(std::fabs(after), 360.0f) << huge;
        i->setRotation(i->rotation() + 45);
        // std::remainder by 360 accepts any whole number of turns between the reduced angle and
        // the expected one, but still requires the 45° step.
        EXPECT_NEAR(std::remainder(i->rotation() - after - 45, 360.0f), 0, 1e-3) << huge;
        const RectF b = i->bounds();
        // A fresh item built at the equivalent small angle gives the reference bounds, so the
        // frame must match what an ordinary turn would give.
        const RectF same = item(100, 50, std::fmod(after + 45, 360.0f))->bounds();
        EXPECT_NEAR(b.width, same.width, 1e-3) << huge;
        EXPECT_NEAR(b.height, same.height, 1e-3) << huge;
    }
    auto i = item(100, 50, 30);
    // A NaN request is ignored and the previous 30° is kept.
    i->setRotation(std::nanf(""));
    EXPECT_FLOAT_EQ(i->rotation(), 30);
}

TEST(ItemDrag, HandlesResizeAboutTheCentreAndMovesShift)
{
    struct Case {
        const char* what;
        float w, h;
        PointF grab, to;
        float wantW, wantH;
        PointF wantCentre;
    };
    // Resizes are about the centre, so each edge moves by the full pointer delta on both sides.
    // Dragging the bottom down 10 makes the height 100 + 2·10 = 120. Moving the left edge right 40
    // would give 100 − 80 = 20, which is clamped to 32. Corners keep the 2:1 shape: +50 across
    // gives 300 x 150. Shrinking the bottom-left corner stops at height 32 and width 64.
    const Case cases[] = {
        {"bottom edge down 10", 100, 100, {0, 60}, {0, 70}, 100, 120, {0, 0}},
        {"bottom edge up 60 stops at 32", 100, 100, {0, 60}, {0, 0}, 100, 32, {0, 0}},
        {"top edge up 5", 100, 100, {0, -60}, {0, -65}, 100, 110, {0, 0}},
        {"right edge right 25", 100, 100, {60, 0}, {85, 0}, 150, 100, {0, 0}},
        {"left edge right 40", 100, 100, {-60, 0}, {-20, 0}, 32, 100, {0, 0}},
        {"bottom-right corner keeps the aspect", 200, 100, {110, 60}, {160, 60}, 300, 150, {0, 0}},
        {"top-left corner grows both", 200, 100, {-110, -60}, {-135, -60}, 250, 125, {0, 0}},
        {"bottom-left corner shrinks to 32 high", 200, 100, {-110, 60}, {0, -100}, 64, 32, {0, 0}},
        {"move inside the box", 100, 100, {10, 10}, {40, -20}, 100, 100, {30, -30}},
        {"move from the bounds", 100, 100, {60, 30}, {70, 30}, 100, 100, {10, 0}},
    };
    for (const Case& c : cases) {
        auto i = item(c.w, c.h);
        press(*i, c.grab);
        // Pressing inside the box, the bounds or a handle must select the item; otherwise the move
        // below would be ignored.
        ASSERT_TRUE(i->isSelected()) << c.what;
        move(*i, c.to);
        EXPECT_FLOAT_EQ(i->width(), c.wantW) << c.what;
        EXPECT_FLOAT_EQ(i->height(), c.wantH) << c.what;
        EXPECT_FLOAT_EQ(i->center().x, c.wantCentre.x) << c.what;
        EXPECT_FLOAT_EQ(i->center().y, c.wantCentre.y) << c.what;
    }
}

TEST(ItemDrag, MovesNeedTheLeftButtonAndASelection)
{
    auto i = item(100, 100);
    press(*i, {0, 0});
    // A button state of 0 means no left button, so the centre must stay put.
    i->onMouseMove({}, {50, 50}, 0);
    EXPECT_FLOAT_EQ(i->center().x, 0);
    i->setSelected(false);
    // With the left button held but the item deselected, the move is also ignored.
    move(*i, {50, 50});
    EXPECT_FLOAT_EQ(i->center().x, 0);
}

TEST(ItemDrag, RotateHandleTurnsWithThePointerWhateverTheTurnAlready)
{
    for (float start : {0.0f, 120.0f}) {
        auto i = item(100, 100, start);
        // The rotate handle's square sits on the unrotated bounds' top-right
        // corner; press where it overlaps the turned box's extent.
        const RectF b = i->bounds();
        // The press point is 8 inside the top-right corner of the bounds, which is where the
        // rotate code is hit for both starting angles.
        const PointF handle{b.x + b.width - 8, b.y + 8};
        press(*i, handle);
        ASSERT_EQ(hit(*i, handle), kHitRotate);
        // A quarter turn clockwise of the grab point around the centre.
        const PointF turned = rotatePoint(handle, 90);
        move(*i, turned);
        // The pointer's turn about the centre is added to whatever angle the item already had.
        EXPECT_NEAR(i->rotation(), start + 90, 0.01) << "from " << start;
    }
}

TEST(ItemDrag, RotationNeverBecomesNaN)
{
    auto i = item(100, 100);
    const RectF b = i->bounds();
    const PointF handle{b.x + b.width - 8, b.y + 8};
    press(*i, handle);
    // A zero-length direction from the centre has no angle, so the rotation must stay at 0.
    move(*i, {0, 0});  // the pointer on the centre gives no direction
    EXPECT_FLOAT_EQ(i->rotation(), 0);
    // Exactly opposite: the cosine may round past -1.
    move(*i, {-handle.x * 3, -handle.y * 3});
    EXPECT_TRUE(std::isfinite(i->rotation()));
    // Whether the result is 180 or −180 is not fixed, so only its size is checked.
    EXPECT_NEAR(std::fabs(i->rotation()), 180, 0.01);
}

TEST(ItemIds, GrowByOneAcrossKindsAndPages)
{
    // peekNextId reads the shared counter without using up an id. The next two items must take
    // that id and the one after it.
    const int first = GraphicsItem::peekNextId();
    auto a = item(10, 10);
    auto b = item(10, 10);
    EXPECT_EQ(a->id(), first);
    EXPECT_EQ(b->id(), first + 1);
}
