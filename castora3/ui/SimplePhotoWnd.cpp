// SimplePhotoWnd: the single-photo view (see SimplePhotoWnd.h).
#include "ui/SimplePhotoWnd.h"

#include <QGuiApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "bedrock/Bedrock.h"
#include "platform/Image.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

constexpr QRgb kGradientBottomLeft = 0xFFE1E1E1;
constexpr QRgb kGradientTopRight = 0xFF787878;

// The primary screen's geometry, used both for the window and for the picture's fit so the two
// agree; 1920x1080 is used when Qt reports no primary screen.
QRect screenRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
}

}  // namespace

SimplePhotoWnd::SimplePhotoWnd(plat::WindowId owner)
    : plat::MessageWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner)
{
    // Both hold because paintEvent fills the whole client with the gradient before drawing
    // anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Strong focus lets Esc reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void SimplePhotoWnd::report(int state)
{
    // The state goes in lParam: 1 for shown, 0 for hidden.
    plat::postMessage(owner_, WM_DRAWING_BOARD, 0, state);
}

void SimplePhotoWnd::resetView()
{
    zoomTenths_ = 10;
    offset_ = QPoint();
    dragging_ = false;
}

void SimplePhotoWnd::showFullScreen()
{
    setGeometry(screenRect());
    QWidget::show();
    raise();
    activateWindow();
    setFocus();
    // Set last, after the window is up; isVisible reads it from other threads.
    shown_ = true;
}

bool SimplePhotoWnd::hideWindow()
{
    // Returns whether it hid anything, so hideBoard reports 0 only on a real change; a drag cut
    // off by the hide ends here too.
    if (!shown_)
        return false;
    QWidget::hide();
    shown_ = false;
    dragging_ = false;
    return true;
}

void SimplePhotoWnd::openImage(const std::wstring& path)
{
    // Opening while hidden shows the board at zoom 1 and reports 1; while shown it only swaps the
    // picture, with no report.
    if (!shown_) {
        resetView();
        showFullScreen();
        report(1);
    }
    // The previous picture's cached copy goes, or a new picture of the same drawn size would paint
    // the old one.
    scaled_ = QImage();
    // Past the loader's bound the file counts as undecodable.
    picture_ = plat::loadImage(bedrock::wstr2str(path));
    fitted_ = QSize();
    // A file that fails to load leaves the picture null and the fitted size empty, so only the
    // gradient is painted; the view is reset only for a loaded picture.
    if (!picture_.isNull()) {
        fitted_ = fitToScreen(screenRect().size(), picture_.size());
        resetView();
    }
    update();
}

void SimplePhotoWnd::hide()
{
    hideWindow();
}

void SimplePhotoWnd::showBoard()
{
    if (shown_)
        return;
    showFullScreen();
    report(1);
}

void SimplePhotoWnd::hideBoard()
{
    if (hideWindow())
        report(0);
}

void SimplePhotoWnd::zoomStep(bool zoomIn)
{
    // The compare-exchange loop makes steps from several threads each count; on failure it reloads
    // tenths and retries. At 40 a zoom-in stays 40, at 2 a zoom-out stays 2.
    int tenths = zoomTenths_.load();
    int next;
    do {
        next = std::clamp(tenths + (zoomIn ? 1 : -1), kMinZoomTenths, kMaxZoomTenths);
    } while (!zoomTenths_.compare_exchange_weak(tenths, next));
    // The paint belongs to the user-interface thread; this may be a phone's.
    plat::postMessage(id(), WM_FRAME_READY, 0, 0);
}

std::intptr_t SimplePhotoWnd::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == WM_FRAME_READY) {
        update();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

QSize SimplePhotoWnd::fitToScreen(QSize screen, QSize picture)
{
    const bedrock::Size fit = bedrock::keepRatio(screen.width(), screen.height(), picture.width(), picture.height());
    return QSize(fit.width, fit.height);
}

QRect SimplePhotoWnd::placePicture(QSize fitted, float zoom, QPoint offset, QSize client)
{
    // Centred, then shifted by the drag: 1600x900 at zoom 1.5 is 2400x1350, placed in a 1920x1080
    // client at (-240, -135) plus the offset.
    const int dw = static_cast<int>(fitted.width() * zoom);
    const int dh = static_cast<int>(fitted.height() * zoom);
    return QRect((client.width() - dw) / 2 + offset.x(), (client.height() - dh) / 2 + offset.y(), dw, dh);
}

const QImage& SimplePhotoWnd::scaledFor(const QSize& size)
{
    if (scaled_.size() != size)
        scaled_ = picture_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled_;
}

void SimplePhotoWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int cw = width();
    const int ch = height();
    QLinearGradient gradient(QPointF(0, ch), QPointF(cw, 0));
    gradient.setColorAt(0, QColor::fromRgba(kGradientBottomLeft));
    gradient.setColorAt(1, QColor::fromRgba(kGradientTopRight));
    gradient.setSpread(QGradient::RepeatSpread);
    painter.fillRect(rect(), gradient);
    if (picture_.isNull())
        return;
    const QRect target = placePicture(fitted_, zoom(), offset_, QSize(cw, ch));
    // A small fitted size times a low zoom can truncate to zero.
    if (target.width() <= 0 || target.height() <= 0)
        return;
    // Chosen when the target is no larger than the picture both ways, e.g. a 4000x3000 picture
    // drawn at 1440x1080.
    if (target.width() <= picture_.width() && target.height() <= picture_.height()) {
        // Shrunk once per size, so a drag only moves the copy.
        painter.drawImage(target.topLeft(), scaledFor(target.size()));
        return;
    }
    // Enlarged: only the part on screen is scaled, and no big copy is kept.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}

void SimplePhotoWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hideBoard();
        return;
    }
    plat::MessageWindow::keyPressEvent(event);
}

void SimplePhotoWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressPoint_ = event->position().toPoint();
    dragStart_ = offset_;
    dragging_ = true;
}

void SimplePhotoWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    // Relative to the press: offset (0,0), press at (100,100) and pointer at (130,90) give offset
    // (30,-10).
    offset_ = dragStart_ + (event->position().toPoint() - pressPoint_);
    update();
}

void SimplePhotoWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

// A close from the window manager (Alt+F4) goes the way of Esc, so the
// phones hear the board closed and the next open shows it again.
void SimplePhotoWnd::closeEvent(QCloseEvent* event)
{
    // Ignoring keeps the window for the next open; hideBoard hides it and reports 0.
    event->ignore();
    hideBoard();
}

}  // namespace castora3
