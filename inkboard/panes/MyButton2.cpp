// The sliding pen button; see MyButton2.h.
#include "MyButton2.h"

namespace inkboard {

int MyButton2::heightForWidth32() const {
    const QImage* p = picture();
    if (!p || p->isNull() || p->width() <= 0) return 0;
    return static_cast<int>(static_cast<unsigned>(p->height()) * 32u / static_cast<unsigned>(p->width()));
}

void MyButton2::setChecked(bool value) {
    if (!checkable || value == checked) return;
    if (host) host->startWidgetTimer(timerId(), kWidgetTimerMs);
    checked = value;
    const int step = height / 20;
    slideStep = value ? step : -step;
}

bool MyButton2::onTimer(unsigned id) {
    if (id != timerId()) return false;
    slideOffset += slideStep;
    bool done = false;
    if (slideStep > 0) {
        if (slideOffset >= height * 0.4) {
            slideOffset = raisedOffset();
            done = true;
        }
    } else if (slideOffset <= 0) {
        slideOffset = 0;
        done = true;
    }
    if (done && host) host->stopWidgetTimer(timerId());
    return true;
}

// Only the part of the picture inside the button shows; neither highlight nor
// frame is drawn.
void MyButton2::draw(QPainter& g) {
    const QImage* p = picture();
    if (!visible || !p || p->isNull() || p->width() <= 0) return;
    const int top = static_cast<int>(height * 0.4 + y - slideOffset);
    // Scaled once: the slide redraws the pane every 20 ms.
    const QSize size(width, width * p->height() / p->width());
    if (scaled_.size() != size || scaledFrom_ != p) {
        scaled_ = p->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledFrom_ = p;
    }
    g.save();
    g.setClipRect(QRect(x, top, width, y + height - top));
    g.drawImage(QPoint(x, top), scaled_);
    g.restore();
}

}  // namespace inkboard
