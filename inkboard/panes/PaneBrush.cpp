// The pen pane; see PaneBrush.h.
#include "PaneBrush.h"

#include <algorithm>

#include "BoardPalette.h"
#include "PenPanelParts.h"
#include "bedrock/BedrockGraphics.h"

namespace inkboard {

using namespace penpanel;

namespace {

// Pen kinds 0..5: pencil, marker, brush, crayon, wand with stars, paint tube.
constexpr int kPenPictures[PaneBrush::kKinds] = {2078, 2082, 2079, 2080, 2081, 2083};
// Width of each of the six pen-kind buttons; layoutPenButtons spreads them over the width the
// palette leaves free.
constexpr int kPenButtonWidth = 32;
// The pen kind whose colour gets alpha 0x80 instead of 0xFF, both when the kind is chosen and when
// a palette colour is picked.
constexpr int kHighlighterKind = 1;

// True only for a non-null picture that is in the list.
bool holds(const std::vector<const Picture*>& list, const Picture* picture) {
    return picture && std::find(list.begin(), list.end(), picture) != list.end();
}

}  // namespace

// The stamp and texture lists are read from the board once, here; the picture boxes and
// onBoxSelect index into these stored lists.
PaneBrush::PaneBrush(QWidget* parent, PaneBoard& board, PaneClock clock)
    : PaneWnd(parent, std::move(clock)),
      board_(board),
      stampPictures_(board.stampImages()),
      texturePictures_(board.textureImages()) {
    background_ = bedrock::loadImageFromRes("inkboard", kPanelPicture);
    pattern_ = bedrock::loadImageFromRes("inkboard", kPatternPicture);
    // Falls back to kPanelSize when the background picture did not load; every position below is
    // worked out from this client size.
    resize(background_ ? background_->size() : kPanelSize);
    const QSize client = size();

    buildPaletteBox(palette_, this, client, pen_.color);
    const QRect box = paletteRect(client);
    // The stamp and texture boxes take the palette's rectangle and start hidden; choosePenKind
    // makes exactly one of the three boxes visible.
    for (FakeButtonBox* b : {&stamps_, &textures_}) {
        b->setRect(box.x(), box.y(), box.width(), box.height());
        b->host = this;
        b->visible = false;
    }
    // Stamps get a side of kSwatch * 1.6 (truncated), three per row and rows 58 apart; textures
    // get kSwatch * 2.2, two per row and rows 78 apart.
    buildPictureBox(stamps_, stampPictures_, static_cast<int>(kSwatch * 1.6), 5, 3, 58);
    buildPictureBox(textures_, texturePictures_, static_cast<int>(kSwatch * 2.2), 8, 2, 78);
    placeWidthSlider(slider_, this, client, pen_.width);
    layoutPenButtons();
}

PaneBrush::~PaneBrush() = default;

// Pictures shared with the library's lists, evenly spread in rows; the frame
// starts on the first.
void PaneBrush::buildPictureBox(FakeButtonBox& box, const std::vector<const Picture*>& pictures, int side,
                                int padding, int perRow, int rowStep) {
    // Even gaps, including one at each edge: with a palette width of 200, three per row and a side
    // of 40, the spacing is (200 - 120) / 4 = 20, so the columns start at 20, 80 and 140.
    const int spacing = (kPaletteWidth - perRow * side) / (perRow + 1);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        auto b = std::make_unique<FakeButton>();
        b->style = FakeButton::image;
        b->padding = padding;
        b->checkable = true;
        b->setSharedImage(board_.pictureImage(pictures[i]));
        // Index 4 with three per row gives column 1, row 1.
        const int column = static_cast<int>(i) % perRow, row = static_cast<int>(i) / perRow;
        b->setRect(spacing + (side + spacing) * column, kGap + rowStep * row, side, side);
        box.add(std::move(b));
    }
    box.placeFrameOn(0);
}

void PaneBrush::layoutPenButtons() {
    const QSize client = size();
    // Six buttons leave five gaps, so each step is one button width plus a fifth of what is left:
    // with a client width of 500, kGap 8 and palette width 200, that is 32 + (500 - 32 - 200 -
    // 192) / 5 = 32 + 15 = 47.
    const int step = kPenButtonWidth + (client.width() - 4 * kGap - kPaletteWidth - 6 * kPenButtonWidth) / 5;
    for (int kind = 0; kind < kKinds; ++kind) {
        auto b = std::make_unique<MyButton2>();
        b->setImage(bedrock::loadImageFromRes("inkboard", kPenPictures[kind]));
        b->host = this;
        b->checkable = true;
        const int height = b->heightForWidth32();
        // The bottom of each button lines up kGap above the tip area, and the first button starts
        // at 3 * kGap.
        b->setRect(3 * kGap + step * kind, client.height() - kTipHeight - kGap - height, kPenButtonWidth, height);
        penButtons_[kind] = std::move(b);
    }
    // Kind 0 starts checked and is set straight to its raised offset.
    penButtons_[0]->checked = true;
    penButtons_[0]->slideOffset = penButtons_[0]->raisedOffset();
}

void PaneBrush::paintContent(QPainter& g, const QRect& client) {
    if (background_) g.drawImage(client, *background_);
    drawPreview(g, client, pattern_.get(), pen_.color, pen_.width);
    for (auto& b : penButtons_) b->draw(g);
    palette_.draw(g);
    stamps_.draw(g);
    textures_.draw(g);
    slider_.draw(g);
}

// Every pen button, every box and the slider is given the press; the pane is redrawn afterwards
// whatever was hit.
void PaneBrush::onLButtonDown(int x, int y) {
    for (auto& b : penButtons_) b->onMouseDown(x, y);
    for (FakeButtonBox* box : {&palette_, &stamps_, &textures_}) box->onMouseDown(x, y);
    slider_.press(x, y);
    redraw();
}

void PaneBrush::onLButtonUp(int x, int y) {
    for (auto& b : penButtons_) b->onMouseUp(x, y);
    for (FakeButtonBox* box : {&palette_, &stamps_, &textures_}) box->onMouseUp(x, y);
    // The slider is dragged to the release point before it lets go, so that last position is what
    // it keeps.
    slider_.drag(x, y);
    slider_.release();
    redraw();
}

void PaneBrush::onMouseMove(int x, int y) {
    // A move only matters while the slider is pressed on its knob.
    if (!slider_.pressed || !slider_.onKnob) return;
    slider_.drag(x, y);
    redraw();
}

// -1 for any button that is not one of the pen-kind buttons, for example a palette swatch.
int PaneBrush::kindOf(const FakeButton* button) const {
    for (int kind = 0; kind < kKinds; ++kind)
        if (penButtons_[kind].get() == button) return kind;
    return -1;
}

// Going back to the stamp or texture pen takes the picture its box shows
// framed, which is the first one until the user picks another.
void PaneBrush::choosePenKind(int kind) {
    for (int k = 0; k < kKinds; ++k) penButtons_[k]->setChecked(k == kind);
    pen_.kind = kind;
    // Only the alpha is switched between 0x80 and 0xFF; the colour channels stay the same.
    pen_.color = withAlpha(pen_.color, kind == kHighlighterKind ? 0x80 : 0xFF);
    const auto pictureOf = [](const FakeButtonBox& box, const std::vector<const Picture*>& list,
                              const Picture* current) {
        // An empty list or a current picture already in the list keeps the current picture;
        // otherwise the framed button's picture is used, or the first one when the framed index is
        // out of range.
        if (list.empty() || holds(list, current)) return current;
        const int framed = box.framedIndex();
        return list[framed >= 0 && framed < static_cast<int>(list.size()) ? framed : 0];
    };
    // Only the stamp and texture kinds replace the picture; every other kind keeps whatever
    // pen_.picture already holds.
    if (kind == kStampKind) pen_.picture = pictureOf(stamps_, stampPictures_, pen_.picture);
    if (kind == kTextureKind) pen_.picture = pictureOf(textures_, texturePictures_, pen_.picture);
    handToCanvas();
    stamps_.visible = kind == kStampKind;
    textures_.visible = kind == kTextureKind;
    palette_.visible = !stamps_.visible && !textures_.visible;
    redraw();
}

void PaneBrush::onBoxSelect(const FakeButtonBox* box, int index) {
    // An unknown box or an index out of range returns without touching the canvas.
    if (box == &palette_ && index >= 0 && index < kPaletteSize)
        pen_.color = withAlpha(boardPalette()[index], pen_.kind == kHighlighterKind ? 0x80 : 0xFF);
    else if (box == &stamps_ && index >= 0 && index < static_cast<int>(stampPictures_.size()))
        pen_.picture = stampPictures_[index];
    else if (box == &textures_ && index >= 0 && index < static_cast<int>(texturePictures_.size()))
        pen_.picture = texturePictures_[index];
    else
        return;
    handToCanvas();
}

void PaneBrush::runTimer(unsigned timerId) {
    // The short circuit stops at the first control that claims the timer, so the rest are not
    // asked.
    bool claimed = palette_.onTimer(timerId) || stamps_.onTimer(timerId) || textures_.onTimer(timerId);
    for (int k = 0; !claimed && k < kKinds; ++k) claimed = penButtons_[k]->onTimer(timerId);
    if (claimed) redraw();
}

std::intptr_t PaneBrush::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (msg) {
    case WM_WIDGET_CLICK: {
        // wParam carries the clicked button; it is either a pen-kind button or a button in one of
        // the three boxes.
        auto* button = reinterpret_cast<FakeButton*>(wParam);
        const int kind = kindOf(button);
        if (kind >= 0) {
            choosePenKind(kind);
        } else {
            // A click on anything other than a pen-kind button is passed to all three boxes.
            for (FakeButtonBox* box : {&palette_, &stamps_, &textures_}) box->select(button);
            redraw();
        }
        return 0;
    }
    case WM_BOX_SELECT: onBoxSelect(reinterpret_cast<const FakeButtonBox*>(wParam), static_cast<int>(lParam)); return 0;
    case WM_SLIDER_CHANGED:
        pen_.width = widthFromSlider(slider_.value);
        handToCanvas();
        if (isVisible()) redraw();  // the preview shows the new width
        return 0;
    case plat::WM_TIMER: runTimer(static_cast<unsigned>(wParam)); return 0;
    default: return PaneWnd::onMessage(msg, wParam, lParam);
    }
}

}  // namespace inkboard
