// The button box with its gliding frame; see FakeButtonBox.h.
#include "FakeButtonBox.h"

#include "bedrock/BedrockGraphics.h"

namespace inkboard {

namespace {

// One axis of the glide. A step that rounds to 0 (a move shorter than five
// pixels) would never arrive, so it snaps to the target at once.
int stepToward(int position, int step, int target) {
    if (step == 0) return target;
    position += step;
    // An overshoot is clamped: at 90 with step 4 toward 92, the sum 94 passes 92 and 92 is
    // returned.
    if (step > 0 ? position >= target : position <= target) return target;
    return position;
}

}  // namespace

FakeButtonBox::~FakeButtonBox() = default;

void FakeButtonBox::add(std::unique_ptr<FakeButton> button) {
    if (!button) return;
    // The button takes the box's host at add time; a host set later does not reach buttons already
    // added.
    button->host = host;
    // Unless a frame size was set before, the first button added gives the frame its size.
    if (frameWidth == 0 && frameHeight == 0) {
        frameWidth = button->width;
        frameHeight = button->height;
    }
    buttons_.push_back(std::move(button));
}

int FakeButtonBox::indexOf(const FakeButton* button) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].get() == button) return static_cast<int>(i);
    return -1;
}

void FakeButtonBox::placeFrameOn(int index) {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return;
    // Frame and target are made equal, so no glide follows, and framedIndex finds this button.
    frameX = targetX = buttons_[index]->x;
    frameY = targetY = buttons_[index]->y;
}

int FakeButtonBox::framedIndex() const {
    // frameX starts at -1, so a box that never placed a frame reports none.
    if (frameX < 0 || frameY < 0) return -1;
    // The match is on the target, so during a glide this reports the destination; two buttons in
    // one place give the first.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->x == targetX && buttons_[i]->y == targetY) return static_cast<int>(i);
    return -1;
}

void FakeButtonBox::onMouseDown(int px, int py) {
    if (!visible) return;
    // Coordinates become box-relative, and every button gets the message and tests its own
    // rectangle.
    for (auto& b : buttons_) b->onMouseDown(px - x, py - y);
}

void FakeButtonBox::onMouseUp(int px, int py) {
    if (!visible) return;
    for (auto& b : buttons_) b->onMouseUp(px - x, py - y);
}

void FakeButtonBox::onMouseMove(int px, int py) {
    if (!visible) return;
    for (auto& b : buttons_) b->onMouseMove(px - x, py - y);
}

bool FakeButtonBox::contains(int px, int py) const {
    return visible && px >= x && px < x + width && py >= y && py < y + height;
}

void FakeButtonBox::select(FakeButton* button) {
    const int index = indexOf(button);
    // For a hidden box or a button from elsewhere nothing changes and nothing is posted.
    if (!visible || index < 0) return;
    targetX = button->x;
    targetY = button->y;
    for (auto& b : buttons_) {
        // The glide starts from the previously checked button's place, even when an earlier glide
        // had not arrived yet.
        if (b->isChecked()) {
            frameX = b->x;
            frameY = b->y;
        }
        b->setChecked(false);
    }
    button->setChecked(true);
    // Each step is a fifth of the distance, truncated toward zero; from x 0 to 48 the step is 9,
    // giving 9, 18, 27, 36, 45 and then 48 in six ticks.
    stepX = (targetX - frameX) / 5;
    stepY = (targetY - frameY) / 5;
    if (host) {
        // The timer runs under the chosen button's id, which onTimer looks up among the buttons.
        host->startWidgetTimer(button->timerId(), kWidgetTimerMs);
        host->postWidgetMessage(WM_BOX_SELECT, widgetParam(this), index);
    }
}

bool FakeButtonBox::onTimer(unsigned id) {
    const FakeButton* owner = nullptr;
    for (auto& b : buttons_)
        if (b->timerId() == id) owner = b.get();
    // A timer id that belongs to no button here is left for other handlers.
    if (!owner) return false;
    frameX = stepToward(frameX, stepX, targetX);
    frameY = stepToward(frameY, stepY, targetY);
    // The timer stops only once both axes have arrived.
    if (frameX == targetX && frameY == targetY && host) host->stopWidgetTimer(id);
    return true;
}

void FakeButtonBox::drawCache(QPainter& g) {
    // The cache is built on the first draw with a positive size and is never rebuilt afterwards.
    if (cache_.isNull() && width > 0 && height > 0) {
        cache_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        cache_.fill(Qt::transparent);
        QPainter p(&cache_);
        for (auto& b : buttons_) b->draw(p);
    }
    if (!cache_.isNull()) g.drawImage(QRect(0, 0, width, height), cache_);
}

void FakeButtonBox::draw(QPainter& g) {
    if (!visible) return;
    g.save();
    // After the translation, button and frame coordinates draw in place; restore undoes it
    // together with the pen and the antialiasing.
    g.translate(x, y);
    drawCache(g);
    if (frameX >= 0 && frameY >= 0) {
        g.setRenderHint(QPainter::Antialiasing, true);
        g.setPen(QPen(QColor(0xFF, 0, 0), 2.0));
        g.setBrush(Qt::NoBrush);
        g.drawPath(*bedrock::roundRect(QRectF(frameX, frameY, frameWidth, frameHeight), 4));
    }
    g.restore();
}

}  // namespace inkboard
