// SpotlightWnd: the spotlight overlay (see SpotlightWnd.h).
#include "ui/SpotlightWnd.h"

#include <algorithm>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "platform/CursorDisplay.h"
#include "platform/System.h"

namespace castora3 {

namespace {

// Into [low, high]; when the range is empty its lower bound wins.
int holdInto(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

}  // namespace

SpotlightWnd::SpotlightWnd(OverlayEnv env)
    : plat::LayeredWindow(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), env_(std::move(env))
{
    setDevicePixelPictures(true);
    render();
}

SpotlightWnd::~SpotlightWnd()
{
    // Going while shown (the program's end) leaves the cursor as it found it.
    if (cursorHidden_)
        plat::cursorDisplay().showCursor(true);
    if (visible_ && env_.ui)
        env_.ui->spotMode = false;
}

int SpotlightWnd::grownRadius(int radius, int screenHeight)
{
    return std::min(radius + kRadiusStep, screenHeight * 7 / 16);
}

int SpotlightWnd::shrunkRadius(int radius)
{
    return std::max(radius - kRadiusStep, kMinRadius);
}

QPoint SpotlightWnd::drawingCentre(QPoint centre, int radius, int shape, QSize screen)
{
    const int cy = holdInto(centre.y(), radius, screen.height() - radius);
    if (shape == band)
        return QPoint(centre.x(), cy);
    return QPoint(holdInto(centre.x(), radius, screen.width() - radius), cy);
}

QRect SpotlightWnd::holeRect(QPoint drawn, int radius, int shape, bool zoom, QSize screen)
{
    if (shape == band) {
        // The zoomed band starts at the screen's edge, the plain one 16 pixels in.
        return QRect(zoom ? 0 : 16, drawn.y() - radius, screen.width() - 32, 2 * radius);
    }
    return QRect(drawn.x() - radius, drawn.y() - radius, 2 * radius, 2 * radius);
}

QRect SpotlightWnd::zoomSource(QPoint centre, QPoint drawn, int radius, int shape, QSize screen)
{
    if (shape == band) {
        const int w = screen.width();
        const int sx = holdInto(centre.x(), w / 4, w - w / 4);
        return QRect(sx - w / 4, drawn.y() - radius / 2, w / 2, radius);
    }
    return QRect(drawn.x() - radius / 2, drawn.y() - radius / 2, radius, radius);
}

QRect SpotlightWnd::zoomTarget(QPoint drawn, int radius, int shape, QSize screen)
{
    if (shape == band)
        return QRect(0, drawn.y() - radius, 2 * (screen.width() / 2), 2 * radius);
    return QRect(drawn.x() - radius, drawn.y() - radius, 2 * radius, 2 * radius);
}

QPoint SpotlightWnd::movedCentre(QPoint centre, int dx, int dy, QSize screen)
{
    return QPoint(std::clamp(centre.x() + dx, 0, std::max(0, screen.width())),
                  std::clamp(centre.y() + dy, 0, std::max(0, screen.height())));
}

QSize SpotlightWnd::currentScreen() const
{
    const plat::ScreenSize s = env_.screenSize ? env_.screenSize() : plat::ScreenSize{};
    return QSize(s.width, s.height);
}

QPainterPath SpotlightWnd::holePath(QPoint drawn, QSize screen) const
{
    QPainterPath path;
    const QRect hole = holeRect(drawn, radius_, shape_, zoom_, screen);
    if (shape_ == circle)
        path.addEllipse(hole);
    else
        path.addRect(hole);
    return path;
}

void SpotlightWnd::render()
{
    // A new layer each time: it follows the screen when its size changes, and
    // the picture last handed to the window stays untouched.
    const QSize screen = currentScreen();
    QImage layer(screen.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    if (zoom_ && still_.isNull()) {
        // Nothing to magnify: the veil alone, no darkening and no border.
        layer.fill(QColor::fromRgba(kVeil));
        pushImage(layer, QPoint(0, 0), 255);
        return;
    }
    layer.fill(QColor::fromRgba(kDark));
    const QPoint drawn = drawingCentre(centre_, radius_, shape_, screen);
    const QPainterPath hole = holePath(drawn, screen);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (zoom_) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setClipPath(hole);
            p.drawImage(zoomTarget(drawn, radius_, shape_, screen), still_,
                        zoomSource(centre_, drawn, radius_, shape_, screen));
            p.setClipping(false);
        } else {
            p.fillPath(hole, QColor::fromRgba(kVeil));
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.strokePath(hole, QPen(QColor::fromRgba(kBorder), kBorderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    pushImage(layer, QPoint(0, 0), 255);
}

void SpotlightWnd::show(bool on)
{
    // A show of a shown spotlight or a hide of a hidden one does nothing.
    if (on && !visible_)
        showSpotlight();
    else if (!on && visible_)
        hideSpotlight();
}

void SpotlightWnd::placeOnTop()
{
    setGeometry(QRect(QPoint(0, 0), windowSizeFor(currentScreen().expandedTo(QSize(1, 1)))));
    raise();
}

void SpotlightWnd::showSpotlight()
{
    shownScreen_ = currentScreen();
    still_ = env_.takeStill ? env_.takeStill() : QImage();  // taken while hidden, so the spotlight is not in it
    placeOnTop();
    QWidget::show();
    raise();
    setTimer(TIMER_KEEP_TOPMOST, kKeepTopmostMs);
    centre_ = QPoint(shownScreen_.width() / 2, shownScreen_.height() / 2);
    plat::cursorDisplay().showCursor(false);
    cursorHidden_ = true;
    render();
    // Ready before the phones hear of it: pointer moves that follow at once move the hole.
    visible_ = true;
    if (env_.ui)
        env_.ui->spotMode = true;
    if (env_.report)
        env_.report(msg::MsgSpotState, 1);
}

void SpotlightWnd::hideSpotlight()
{
    QWidget::hide();
    killTimer(TIMER_KEEP_TOPMOST);
    visible_ = false;
    still_ = QImage();  // a screen's worth of memory, not needed until the next show
    if (env_.report)
        env_.report(msg::MsgSpotState, 0);
    plat::cursorDisplay().showCursor(true);
    cursorHidden_ = false;
    if (env_.ui)
        env_.ui->spotMode = false;
}

void SpotlightWnd::onTimer(unsigned timerId)
{
    // As the pen overlay's: windows that took the top go below again, now.
    if (timerId == TIMER_KEEP_TOPMOST && visible_) {
        placeOnTop();
        plat::syncWindowSystem();
    }
}

void SpotlightWnd::toggleZoom()
{
    if (!visible_)
        return;
    zoom_ = !zoom_;
    render();
}

void SpotlightWnd::nextShape()
{
    if (!visible_)
        return;
    shape_ = shape_ == band ? circle : shape_ + 1;
    render();
}

void SpotlightWnd::resize(bool bigger)
{
    if (!visible_)
        return;
    radius_ = bigger ? grownRadius(radius_, currentScreen().height()) : shrunkRadius(radius_);
    render();
}

void SpotlightWnd::moveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    // The phone's pointer moves come twice as often as the hole needs to follow.
    if (++moveCalls_ % 2 == 1)
        return;
    centre_ = movedCentre(centre_, dx, dy, shownScreen_);
    render();
}

void SpotlightWnd::leftButtonDown(QPoint at)
{
    dragging_ = true;
    pressPoint_ = at;
    centre_ = at;
}

void SpotlightWnd::mouseMovedTo(QPoint at)
{
    if (!dragging_)
        return;
    centre_ = at;
    render();
}

void SpotlightWnd::leftButtonUp(QPoint at)
{
    centre_ = at;
    dragging_ = false;
    render();
}

void SpotlightWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftButtonDown(picturePixelAt(*event));
}

void SpotlightWnd::mouseMoveEvent(QMouseEvent* event)
{
    mouseMovedTo(picturePixelAt(*event));
}

void SpotlightWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftButtonUp(picturePixelAt(*event));
}

// A close from the window manager (Alt+F4) goes the way of the phone's hide,
// so the mode, the cursor and the phones' state follow the window.
void SpotlightWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    show(false);
}

}  // namespace castora3
