// The shape pane; see PaneShape.h.
#include "PaneShape.h"

#include <algorithm>

#include "BoardPalette.h"
#include "PenPanelParts.h"
#include "bedrock/BedrockGraphics.h"

namespace inkboard {

using namespace penpanel;

namespace {

// Kinds 0..14: line, arrow, dashed line, line with round anchors, hatched line,
// square, rectangle, circle, ellipse, isosceles and right triangle, star,
// hexagon, cube, triangular pyramid.
constexpr int kShapePictures[PaneShape::kKinds] = {2086, 2084, 2085, 2087, 2088, 2046, 2045, 2043,
                                                   2044, 2047, 2048, 2065, 2063, 2093, 2092};
// Five buttons to a row, so the fifteen kinds take three rows; layoutShapeButtons divides the free
// height by three to match.
constexpr int kPerRow = 5;

}  // namespace

// The background is loaded before the resize so the pane takes that picture's size, with
// kPanelSize when it fails to load. The palette, slider and buttons are all placed from that size,
// so they must come after the resize.
PaneShape::PaneShape(QWidget* parent, PaneBoard& board, PaneClock clock)
    : PaneWnd(parent, std::move(clock)), board_(board) {
    background_ = bedrock::loadImageFromRes("inkboard", kPanelPicture);
    pattern_ = bedrock::loadImageFromRes("inkboard", kPatternPicture);
    resize(background_ ? background_->size() : kPanelSize);
    const QSize client = size();
    buildPaletteBox(palette_, this, client, shape_.color);
    placeWidthSlider(slider_, this, client, shape_.width);
    layoutShapeButtons();
}

PaneShape::~PaneShape() = default;

// Rows of five under the slider; the first row stands one gap further right.
void PaneShape::layoutShapeButtons() {
    const QSize client = size();
    // With a 528 by 260 panel: available is 528 - 24 - 201 = 303, side is min((303 - 36) / 5, (260
    // - 64 - 16 - 12 - 24) / 3) = min(53, 48) = 48, and stepX is (303 - 6) / 5 = 59.
    const int available = client.width() - 4 * kGap - kPaletteWidth;
    const int side = std::min((available - 6 * kGap) / kPerRow,
                              (client.height() - kPreview - kTipHeight - 2 * kGap - 4 * kGap) / 3);
    const int stepX = (available - kGap) / kPerRow;
    for (int kind = 0; kind < kKinds; ++kind) {
        auto b = std::make_unique<FakeButton>();
        b->style = FakeButton::image;
        b->padding = 0;
        b->checkable = true;
        b->host = this;
        b->setImage(bedrock::loadImageFromRes("inkboard", kShapePictures[kind]));
        const int row = kind / kPerRow, column = kind % kPerRow;
        const int left = (row == 0 ? 5 : 4) * kGap + stepX * column;
        // Rows start below the preview disc: with side 48 their tops are 76, 130 and 184.
        b->setRect(left, kPreview + 2 * kGap + (side + kGap) * row, side, side);
        shapeButtons_[kind] = std::move(b);
    }
    // The line button starts checked directly, without chooseShapeKind, so building the pane sends
    // nothing to the board.
    shapeButtons_[0]->checked = true;
}

void PaneShape::paintContent(QPainter& g, const QRect& client) {
    if (background_) g.drawImage(client, *background_);
    drawPreview(g, client, pattern_.get(), shape_.color, shape_.width);
    for (auto& b : shapeButtons_) b->draw(g);
    palette_.draw(g);
    slider_.draw(g);
}

void PaneShape::onLButtonDown(int x, int y) {
    for (auto& b : shapeButtons_) b->onMouseDown(x, y);
    palette_.onMouseDown(x, y);
    // The slider itself decides whether the press lands on it; every part sees every press.
    slider_.press(x, y);
    redraw();
}

// The redraw comes from the messages the release posts.
void PaneShape::onLButtonUp(int x, int y) {
    for (auto& b : shapeButtons_) b->onMouseUp(x, y);
    palette_.onMouseUp(x, y);
    // The release first moves the knob to the final point, so a drag that ends without a last move
    // event still lands where the pointer was let go.
    slider_.drag(x, y);
    slider_.release();
}

void PaneShape::onMouseMove(int x, int y) {
    // Moves matter only while the knob is held; hover over buttons and swatches draws nothing
    // here.
    if (!slider_.pressed || !slider_.onKnob) return;
    slider_.drag(x, y);
    redraw();
}

// Returns -1 for any button not in shapeButtons_, such as a palette swatch, whose clicks come
// through the same message.
int PaneShape::kindOf(const FakeButton* button) const {
    for (int kind = 0; kind < kKinds; ++kind)
        if (shapeButtons_[kind].get() == button) return kind;
    return -1;
}

void PaneShape::chooseShapeKind(int kind) {
    // Each button's check is set, so exactly one kind stays checked, like radio buttons.
    for (int k = 0; k < kKinds; ++k) shapeButtons_[k]->setChecked(k == kind);
    shape_.kind = kind;
    handToCanvas();
    redraw();
}

std::intptr_t PaneShape::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (msg) {
    case WM_WIDGET_CLICK: {
        // wParam carries the clicked button's address.
        auto* button = reinterpret_cast<FakeButton*>(wParam);
        const int kind = kindOf(button);
        if (kind >= 0) {
            chooseShapeKind(kind);
        } else {
            palette_.select(button);
            redraw();
        }
        return 0;
    }
    case WM_BOX_SELECT:
        // The sender and index are both checked before boardPalette() is indexed, so a message
        // from another box or an index outside 0..kPaletteSize-1 is ignored.
        if (reinterpret_cast<const FakeButtonBox*>(wParam) == &palette_ && lParam >= 0 && lParam < kPaletteSize) {
            shape_.color = boardPalette()[lParam];
            handToCanvas();
        }
        return 0;
    case WM_SLIDER_CHANGED:
        shape_.width = widthFromSlider(slider_.value);
        handToCanvas();
        if (isVisible()) redraw();  // the preview shows the new width
        return 0;
    case plat::WM_TIMER:
        // The palette gets the timer id and reports whether it changed anything; only then is the
        // pane redrawn.
        if (palette_.onTimer(static_cast<unsigned>(wParam))) redraw();
        return 0;
    default: return PaneWnd::onMessage(msg, wParam, lParam);
    }
}

}  // namespace inkboard
