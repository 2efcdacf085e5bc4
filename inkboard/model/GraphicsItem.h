// GraphicsItem: what every thing drawn on a whiteboard page shares: its
// centre, size and rotation, the bounds with the selection frame and its
// handles, the hit test, and the drag that moves, resizes and turns a
// selected item. The kinds (strokes, shapes, text, pictures) draw their
// content and may press differently.
#pragma once

#include <cmath>
#include <cstdint>

#include "Geometry.h"

class TiXmlElement;

namespace inkboard {

class CanvasGeometry;
class DocumentWriter;
class Graphics;

// Handle codes of the hit test, laid out like a numeric keypad on the bounds.
enum HitCode : int {
    kHitNone = 0,
    kHitBottomLeft = 1,
    kHitBottom = 2,
    kHitBottomRight = 3,
    kHitLeft = 4,
    kHitBox = 5,
    kHitRight = 6,
    kHitTopLeft = 7,
    kHitTop = 8,
    kHitRotate = 9,
    kHitBounds = 10,
};

class GraphicsItem {
public:
    // Transient items stay out of the page history and draw in the top layer.
    static constexpr std::uint32_t kTransient = 2;
    static constexpr float kMinDragSize = 32.0f;

    // box in page coordinates; canvas is not owned and may be null.
    GraphicsItem(const RectF& box, const CanvasGeometry* canvas);
    virtual ~GraphicsItem() = default;
    GraphicsItem(const GraphicsItem&) = delete;
    GraphicsItem& operator=(const GraphicsItem&) = delete;

    // A value above 0 replaces the width or the height; 0 or less keeps it.
    virtual void setSize(float width, float height);
    // With the transform mapping the item's local frame onto the target:
    // the kinds draw their content, then call this for the selection frame.
    virtual void draw(Graphics& g);
    virtual int onMouseDown(PointF local, PointF page);
    virtual int onMouseUp(PointF local, PointF page);
    virtual int onMouseMove(PointF local, PointF page, unsigned keyFlags);
    virtual int hitTest(PointF local, PointF page) const;
    // Fills the item's element of the page file (BoardDocument.h); false when
    // something the element refers to could not be stored.
    virtual bool saveXml(TiXmlElement& element, DocumentWriter& writer) const;

    // Rotated box extent widened by 16 on every side, in page coordinates.
    RectF bounds() const;
    // Bounds narrowed by 8: where the selection frame is drawn.
    RectF selectionFrame() const;
    PointF toLocal(PointF page) const;
    RectF box() const { return {-width_ * 0.5f, -height_ * 0.5f, width_, height_}; }

    int id() const { return id_; }
    std::uint32_t flags() const { return flags_; }
    void setFlags(std::uint32_t flags) { flags_ = flags; }
    bool isTransient() const { return (flags_ & kTransient) != 0; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool isAlive() const { return alive_; }
    void setAlive(bool alive) { alive_ = alive; }
    PointF center() const { return center_; }
    void setCenter(PointF c) { center_ = c; }
    float width() const { return width_; }
    float height() const { return height_; }
    float rotation() const { return rotation_; }
    // Whole turns are dropped: at a huge angle (a phone's turns summed, a
    // crafted file) a float has no room for the next small step, and the
    // picture drawn parts from its frame. A non-finite angle changes nothing.
    void setRotation(float degrees)
    {
        if (std::isfinite(degrees)) rotation_ = std::fmod(degrees, 360.0f);
    }
    const CanvasGeometry* canvas() const { return canvas_; }

    // The id the next item constructed will get (tests).
    static int peekNextId();

protected:
    // What a press that selects the item records for the drag that follows.
    void recordGrab(PointF local, PointF page, int code);
    void drawSelectionFrame(Graphics& g) const;
    float widthAtGrab() const { return grabWidth_; }
    float heightAtGrab() const { return grabHeight_; }

private:
    void dragRotate(PointF page);
    void dragCorner(float dx, float dy);

    int id_;
    std::uint32_t flags_ = 0;
    bool selected_ = false;
    bool alive_ = true;
    PointF center_;
    float width_;
    float height_;
    float rotation_ = 0;
    const CanvasGeometry* canvas_;
    PointF grabLocal_;
    PointF grabPage_;
    PointF grabCenter_;
    float grabWidth_ = 0;
    float grabHeight_ = 0;
    float grabRotation_ = 0;
    int grabCode_ = kHitNone;
};

}  // namespace inkboard
