// The pane base; see PaneWnd.h.
#include "PaneWnd.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "bedrock/Bedrock.h"

namespace inkboard {

PaneWnd::PaneWnd(QWidget* parent, PaneClock clock)
    : plat::LayeredWindow(parent, Qt::Tool), clock_(clock ? std::move(clock) : PaneClock(&bedrock::gettime)) {
    setFocusPolicy(Qt::StrongFocus);
}

PaneWnd::~PaneWnd() = default;

void PaneWnd::popupAt(bool show, int x, int y) {
    if (show) {
        // Anchors the bottom centre: a 528 by 260 pane at (500, 700) moves to (236, 440).
        move(x - width() / 2, y - height());
        raise();
    }
    this->show(show);
}

void PaneWnd::show(bool show) {
    if (!show) {
        // Hiding an already hidden pane leaves lastHidden_ alone, so a second hide does not
        // stretch the reshow delay.
        if (!isVisible()) return;
        hide();
        lastHidden_ = now();
        hiddenOnce_ = true;
        return;
    }
    if (isVisible()) return;
    if (hiddenOnce_ && now() - lastHidden_ <= kReshowDelayMs) return;  // also a clock that went back
    QWidget::show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    redraw();
}

void PaneWnd::redraw() {
    const QSize client = size();
    // A zero-sized window has nothing to compose, and an empty picture would be pushed otherwise.
    if (client.isEmpty()) return;
    current_ = current_ == &pictures_[0] ? &pictures_[1] : &pictures_[0];
    // The picture is reallocated only when the window size changed; otherwise its memory is
    // reused.
    if (current_->size() != client) *current_ = QImage(client, QImage::Format_ARGB32_Premultiplied);
    // Transparent first: an opaque clear would frame the rounded bar and the
    // callout tip in black.
    current_->fill(Qt::transparent);
    {
        QPainter g(current_);
        paintContent(g, QRect(QPoint(0, 0), client));
    }
    pushImage(*current_, kConstantAlpha);
}

void PaneWnd::postWidgetMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    plat::postMessage(id(), msg, wParam, lParam);
}

void PaneWnd::startWidgetTimer(unsigned timerId, int ms) { setTimer(timerId, ms); }

void PaneWnd::stopWidgetTimer(unsigned timerId) { killTimer(timerId); }

void PaneWnd::onFocusLost() { show(false); }

bool PaneWnd::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate) {
        // The base class handles the deactivation first; only then does the pane react, which for
        // pop-ups means hiding.
        const bool handled = plat::LayeredWindow::event(e);
        onFocusLost();
        return handled;
    }
    return plat::LayeredWindow::event(e);
}

void PaneWnd::mousePressEvent(QMouseEvent* e) {
    // Only the left button reaches the panes; other buttons are dropped.
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    onLButtonDown(p.x(), p.y());
}

void PaneWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    onLButtonUp(p.x(), p.y());
}

void PaneWnd::mouseMoveEvent(QMouseEvent* e) {
    // Moves are forwarded whatever buttons are held; each pane decides what a move means.
    const QPoint p = e->position().toPoint();
    onMouseMove(p.x(), p.y());
}

// Enter and Esc do nothing in a pane.
void PaneWnd::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: e->accept(); return;
    default: plat::LayeredWindow::keyPressEvent(e);
    }
}

}  // namespace inkboard
