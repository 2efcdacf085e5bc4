// MagniferWnd: the magnifier (see MagniferWnd.h).
#include "ui/MagniferWnd.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "platform/CursorDisplay.h"
#include "platform/Messages.h"
#include "platform/PointerPixels.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

// Into [low, high]; when the range is empty its lower bound wins.
int holdInto(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

}  // namespace

MagniferWnd::MagniferWnd(OverlayEnv env)
    : plat::MessageWindow(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint),
      env_(std::move(env))
{
    // The picture covers every pixel: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

MagniferWnd::~MagniferWnd()
{
    // Going while shown (the program's end) leaves the cursor as it found it.
    if (cursorHidden_)
        plat::cursorDisplay().showCursor(true);
    if (visible_ && env_.ui)
        env_.ui->glassMode = false;
}

float MagniferWnd::zoomedBy(float zoom, float delta)
{
    const float z = zoom + delta;
    if (!(z > kMinZoom))
        return kMinZoom;
    if (!(z < kMaxZoom))
        return kMaxZoom;
    return z;
}

QRect MagniferWnd::sourceRect(QPoint viewCentre, float zoom, QSize client)
{
    const int sw = static_cast<int>(static_cast<float>(client.width()) / zoom);
    const int sh = static_cast<int>(static_cast<float>(client.height()) / zoom);
    return QRect(viewCentre.x() - sw / 2, viewCentre.y() - sh / 2, sw, sh);
}

QPoint MagniferWnd::pannedCentre(QPoint viewCentre, QPoint press, QPoint pointer, float zoom, QSize window)
{
    // The press point stays where the button went down, so the farther the
    // pointer is held from it, the faster the picture follows.
    const float squared = zoom * zoom;
    const int x = static_cast<int>(static_cast<float>(viewCentre.x()) + static_cast<float>(press.x() - pointer.x()) / squared);
    const int y = static_cast<int>(static_cast<float>(viewCentre.y()) + static_cast<float>(press.y() - pointer.y()) / squared);
    const int hw = static_cast<int>(static_cast<float>(window.width()) / zoom) / 2;
    const int hh = static_cast<int>(static_cast<float>(window.height()) / zoom) / 2;
    return QPoint(holdInto(x, hw, window.width() - hw), holdInto(y, hh, window.height() - hh));
}

QSize MagniferWnd::currentScreen() const
{
    const plat::ScreenSize s = env_.screenSize ? env_.screenSize() : plat::ScreenSize{};
    return QSize(s.width, s.height).expandedTo(QSize(1, 1));
}

QSize MagniferWnd::pixelSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void MagniferWnd::show(bool on)
{
    // A show of a shown magnifier or a hide of a hidden one does nothing.
    if (on && !visible_)
        showGlass();
    else if (!on && visible_)
        hideGlass();
}

void MagniferWnd::showGlass()
{
    picture_ = env_.takeStill ? env_.takeStill() : QImage();  // taken while hidden, so the magnifier is not in it
    const QSize screen = currentScreen();
    // The screen's real pixels cover fewer of a scaled desktop's units.
    const qreal scale = devicePixelRatioF();
    setGeometry(QRect(0, 0, static_cast<int>(std::ceil(screen.width() / scale)),
                      static_cast<int>(std::ceil(screen.height() / scale))));
    QWidget::show();
    raise();
    activateWindow();
    viewCentre_ = QPoint(screen.width() / 2, screen.height() / 2);
    plat::cursorDisplay().showCursor(false);
    cursorHidden_ = true;
    // Ready before the phones hear of it: zoom keys that follow at once zoom.
    visible_ = true;
    if (env_.ui)
        env_.ui->glassMode = true;
    if (env_.report)
        env_.report(msg::MsgGlassState, 1);
}

void MagniferWnd::hideGlass()
{
    QWidget::hide();
    visible_ = false;
    dragging_ = false;
    picture_ = QImage();  // a screen's worth of memory, not needed until the next show
    if (env_.report)
        env_.report(msg::MsgGlassState, 0);
    // Only the magnifier's own mode: a pen overlay still shown keeps the
    // phone's pointer (its own hide clears brushMode).
    if (env_.ui)
        env_.ui->glassMode = false;
    plat::cursorDisplay().showCursor(true);
    cursorHidden_ = false;
}

void MagniferWnd::zoomBy(float delta)
{
    float zoom = zoom_.load();
    while (!zoom_.compare_exchange_weak(zoom, zoomedBy(zoom, delta))) {
    }
    // The paint belongs to the window's own thread.
    plat::postMessage(id(), WM_FRAME_READY, 0, 0);
}

std::intptr_t MagniferWnd::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == WM_FRAME_READY) {
        update();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

void MagniferWnd::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture_, sourceRect(viewCentre_, zoom_.load(), pixelSize()));
}

void MagniferWnd::leftButtonDown(QPoint at)
{
    pressPoint_ = at;
    dragging_ = true;
}

void MagniferWnd::mouseMovedTo(QPoint at)
{
    if (!dragging_)
        return;
    viewCentre_ = pannedCentre(viewCentre_, pressPoint_, at, zoom_.load(), pixelSize());
    update();
}

void MagniferWnd::leftButtonUp()
{
    dragging_ = false;
}

void MagniferWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftButtonDown(plat::pointerPixel(*this, *event));
}

void MagniferWnd::mouseMoveEvent(QMouseEvent* event)
{
    mouseMovedTo(plat::pointerPixel(*this, *event));
}

void MagniferWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftButtonUp();
}

// A close from the window manager (Alt+F4) goes the way of the phone's hide,
// so the mode, the cursor and the phones' state follow the window.
void MagniferWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    show(false);
}

}  // namespace castora3
