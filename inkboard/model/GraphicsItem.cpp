// GraphicsItem: geometry, hit test, selection frame and drag (see GraphicsItem.h).
#include "GraphicsItem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "BoardMessages.h"
#include "BoardState.h"
#include "CanvasGeometry.h"
#include "Graphics.h"

namespace inkboard {

namespace {

// Ids grow by one for every item of any kind on any page, from 1.
std::atomic<int> nextItemId{1};

// Extra space around the rotated box where the handles and the dotted frame sit.
constexpr float kBoundsMargin = 16.0f;
constexpr float kHandle = 16.0f;
constexpr std::uint32_t kFrameColour = 0xFFFFFFFF;
constexpr std::uint32_t kHandleColour = 0xFFB2CCED;

// Only three resizing corners exist: the top-right handle turns the item instead.
bool isCorner(int code) { return code == kHitBottomLeft || code == kHitBottomRight || code == kHitTopLeft; }

}  // namespace

// fetch_add returns the value before the increment, so the first item gets 1.
GraphicsItem::GraphicsItem(const RectF& box, const CanvasGeometry* canvas)
    : id_(nextItemId.fetch_add(1)),
      center_(box.center()),
      width_(box.width),
      height_(box.height),
      canvas_(canvas)
{
}

int GraphicsItem::peekNextId() { return nextItemId.load(); }

void GraphicsItem::setSize(float width, float height)
{
    // A NaN fails both tests too and keeps the side.
    if (width > 0) width_ = width;
    if (height > 0) height_ = height;
}

void GraphicsItem::draw(Graphics& g) { drawSelectionFrame(g); }

int GraphicsItem::onMouseDown(PointF local, PointF page)
{
    if (!alive_) return 0;
    const int code = hitTest(local, page);
    // Any code but kHitNone selects, the margin of the bounds included; a miss deselects.
    selected_ = code != kHitNone;
    if (selected_) recordGrab(local, page, code);
    return 0;
}

// A release changes nothing; the grab stays until the next selecting press.
int GraphicsItem::onMouseUp(PointF, PointF) { return 0; }

// Turns the box's four corners about the centre and takes their extent. For example, a 100x50 item
// centred at (200,100) and not rotated gives x 134, y 59, width 132 and height 82.
RectF GraphicsItem::bounds() const
{
    const float hw = width_ * 0.5f;
    const float hh = height_ * 0.5f;
    const PointF corners[] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    float left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const PointF p = rotatePoint(corners[i], rotation_) + center_;
        left = i == 0 ? p.x : std::min(left, p.x);
        right = i == 0 ? p.x : std::max(right, p.x);
        top = i == 0 ? p.y : std::min(top, p.y);
        bottom = i == 0 ? p.y : std::max(bottom, p.y);
    }
    return {left - kBoundsMargin, top - kBoundsMargin, right - left + 2 * kBoundsMargin,
            bottom - top + 2 * kBoundsMargin};
}

RectF GraphicsItem::selectionFrame() const
{
    const RectF b = bounds();
    return {b.x + 8, b.y + 8, b.width - 16, b.height - 16};
}

// Undoes the item's rotation about its centre, giving coordinates in which box() is unrotated.
PointF GraphicsItem::toLocal(PointF page) const { return rotatePoint(page - center_, -rotation_); }

int GraphicsItem::hitTest(PointF local, PointF page) const
{
    if (!alive_) return kHitNone;
    // The box is tested in local coordinates and wins over any handle square that overlaps it.
    if (box().contains(local)) return kHitBox;
    const RectF b = bounds();
    if (!b.contains(page)) return kHitNone;
    // The handles are 16 px squares on the axis-aligned bounds, not on the rotated box. The middle
    // ones are centred by taking off half a handle.
    const float right = b.x + b.width - kHandle;
    const float bottom = b.y + b.height - kHandle;
    const float middleX = b.x + b.width / 2 - 8;
    const float middleY = b.y + b.height / 2 - 8;
    struct Square {
        float x, y;
        int code;
    };
    // The order decides where handle squares overlap on small items.
    const Square squares[] = {
        {b.x, bottom, kHitBottomLeft}, {middleX, bottom, kHitBottom}, {right, bottom, kHitBottomRight},
        {b.x, middleY, kHitLeft},      {right, middleY, kHitRight},   {b.x, b.y, kHitTopLeft},
        {middleX, b.y, kHitTop},       {right, b.y, kHitRotate},
    };
    // The first match wins, so on a small item the bottom-left corner takes precedence over the
    // bottom middle.
    for (const Square& s : squares) {
        if (RectF{s.x, s.y, kHandle, kHandle}.contains(page)) return s.code;
    }
    // Inside the bounds but on no handle: the margin, which moves the item like the box.
    return kHitBounds;
}

// Every move is computed from this snapshot, not from the previous move, so rounding does not
// accumulate.
void GraphicsItem::recordGrab(PointF local, PointF page, int code)
{
    grabLocal_ = local;
    grabPage_ = page;
    grabCode_ = code;
    grabCenter_ = center_;
    grabWidth_ = width_;
    grabHeight_ = height_;
    grabRotation_ = rotation_;
}

int GraphicsItem::onMouseMove(PointF, PointF page, unsigned keyFlags)
{
    // Only a selected, live item is dragged, and only with the left-button flag set.
    if (!alive_ || !selected_ || (keyFlags & MK_LBUTTON) == 0) return 0;
    // Sizes change about the fixed centre, so a displacement counts twice.
    const float dx = page.x - grabPage_.x;
    const float dy = page.y - grabPage_.y;
    switch (grabCode_) {
    case kHitBox:
    case kHitBounds:
        center_ = grabCenter_ + PointF{dx, dy};
        break;
    case kHitBottom:
        // -1 keeps the width. For example, dragging the bottom handle 10 px down turns a height of
        // 80 into 100, the item growing 10 at each side of its centre and never going below 32.
        setSize(-1, std::max(kMinDragSize, grabHeight_ + 2 * dy));
        break;
    case kHitTop:
        setSize(-1, std::max(kMinDragSize, grabHeight_ - 2 * dy));
        break;
    case kHitRight:
        setSize(std::max(kMinDragSize, grabWidth_ + 2 * dx), -1);
        break;
    case kHitLeft:
        setSize(std::max(kMinDragSize, grabWidth_ - 2 * dx), -1);
        break;
    case kHitRotate:
        dragRotate(page);
        break;
    default:
        if (isCorner(grabCode_)) dragCorner(dx, dy);
        break;
    }
    return 0;
}

void GraphicsItem::dragCorner(float dx, float dy)
{
    // The corner's own direction: left corners grow leftwards, top ones upwards.
    const float sx = grabCode_ == kHitBottomRight ? 1.0f : -1.0f;
    const float sy = grabCode_ == kHitTopLeft ? -1.0f : 1.0f;
    float w = std::max(kMinDragSize, grabWidth_ + sx * 2 * dx);
    float h = std::max(kMinDragSize, grabHeight_ + sy * 2 * dy);
    // With a zero side at the grab there is no ratio, and each side is sized on its own.
    if (grabWidth_ > 0 && grabHeight_ > 0) {
        // The larger of the two scales is taken so the grabbed aspect ratio is kept. For example,
        // a grab of 100x50 with a bottom-right drag of dx=10 gives w=120 and h=50, s=1.2, so the
        // result is 120x60.
        const float s = std::max(w / grabWidth_, h / grabHeight_);
        w = s * grabWidth_;
        h = s * grabHeight_;
        // The shorter side is held at the minimum and the other is derived from it, so the ratio
        // survives the clamp: 200x40 shrunk to 100x20 becomes 160x32.
        if (h < w) {
            h = std::max(h, kMinDragSize);
            w = grabWidth_ * h / grabHeight_;
        } else {
            w = std::max(w, kMinDragSize);
            h = grabHeight_ * w / grabWidth_;
        }
    }
    setSize(w, h);
}

void GraphicsItem::dragRotate(PointF page)
{
    const PointF s = grabLocal_;
    // Both vectors are in the item's frame at the grab: the pressed point, and the pointer now.
    const PointF v = rotatePoint(page - grabCenter_, -grabRotation_);
    const double lengths = std::hypot(double(s.x), double(s.y)) * std::hypot(double(v.x), double(v.y));
    // A pointer on the centre (or a grab there) gives no direction: keep the angle.
    if (!(lengths > 0) || !std::isfinite(lengths)) return;
    // Rounding can push the quotient just past ±1, where acos would give NaN.
    const double cosine = std::clamp((double(s.x) * v.x + double(s.y) * v.y) / lengths, -1.0, 1.0);
    double angle = std::acos(cosine);
    // The sign of the cross product picks the direction. For example, a grab at (10,0) and a
    // pointer at (0,10) give a cosine of 0 and a cross product of 100, so the turn is +90 degrees.
    if (double(s.x) * v.y - double(s.y) * v.x < 0) angle = -angle;
    rotation_ = static_cast<float>(grabRotation_ + angle * 180.0 / kPi);
}

void GraphicsItem::drawSelectionFrame(Graphics& g) const
{
    if (!alive_ || !selected_) return;
    // The frame is computed in page coordinates, so the item's own transform is dropped for page
    // coordinates offset by the canvas origin (none without a canvas).
    const PointF origin = canvas_ ? canvas_->origin() : PointF{};
    g.resetTransform();
    g.translate(origin.x, origin.y);
    const bool smooth = g.antialiasing();
    // The dotted frame is drawn without antialiasing and the handles with it; the caller's setting
    // is put back at the end.
    g.setAntialiasing(false);

    const RectF f = selectionFrame();
    PenStyle dotted;
    dotted.argb = kFrameColour;
    dotted.width = 3;
    dotted.dash = DashStyle::dot;
    g.drawRect(f, dotted);

    g.setAntialiasing(true);
    const float right = f.x + f.width;
    const float bottom = f.y + f.height;
    const PointF edgeMiddles[] = {{f.x + f.width / 2, f.y}, {f.x + f.width / 2, bottom},
                                  {f.x, f.y + f.height / 2}, {right, f.y + f.height / 2}};
    // 16 px discs centred on the middle of each edge.
    for (PointF m : edgeMiddles) g.fillEllipse({m.x - 8, m.y - 8, 16, 16}, kHandleColour);

    // Right triangles whose right angle sits 4 px outside the corner, legs along the edges.
    struct Corner {
        float x, y, legX, legY;
    };
    // Top-left, bottom-left and bottom-right triangles with 16 px legs pointing inwards, their
    // vertices truncated to whole pixels; the top-right corner gets the rotate disc instead.
    const Corner corners[] = {{f.x - 4, f.y - 4, 16, 16}, {f.x - 4, bottom + 4, 16, -16}, {right + 4, bottom + 4, -16, -16}};
    for (const Corner& c : corners) {
        const float vx = std::trunc(c.x);
        const float vy = std::trunc(c.y);
        g.fillPolygon({{vx, vy}, {vx + c.legX, vy}, {vx, vy + c.legY}}, kHandleColour);
    }

    // A 24 px disc centred on the top-right corner, with the rotate icon stretched into it when
    // there is one.
    const RectF rotateDisc{right - 12, f.y - 12, 24, 24};
    g.fillEllipse(rotateDisc, kHandleColour);
    if (const Picture* icon = sharedPictures().rotateIcon) g.drawPicture(*icon, rotateDisc);
    g.setAntialiasing(smooth);
}

}  // namespace inkboard
