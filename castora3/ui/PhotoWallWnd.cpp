// PhotoWallWnd: the photo wall's window (see PhotoWallWnd.h).
#include "ui/PhotoWallWnd.h"

#include <QGuiApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "net/AppContext.h"
#include "platform/CursorDisplay.h"
#include "ui/WindowMessages.h"

namespace castora3 {

PhotoWallWnd::PhotoWallWnd(PhotoWallList::Environment environment)
    : plat::MessageWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      list_(PhotoWallList::create(std::move(environment)))
{
    // The paint covers every pixel; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    list_->setWindow(id());
}

PhotoWallWnd::~PhotoWallWnd()
{
    list_->cancel();
    if (cursorHidden_)
        plat::cursorDisplay().showCursor(true);
    if (shown_)
        appContext().uiState.photoWallMode = false;
}

void PhotoWallWnd::setPhotos(const std::vector<std::string>& urls, int index)
{
    list_->setPhotos(urls, index);
}

void PhotoWallWnd::step(bool forward)
{
    list_->step(forward);
}

void PhotoWallWnd::show(bool on)
{
    if (shown_.exchange(on) == on)
        return;
    appContext().uiState.photoWallMode = on;
    if (!on)
        list_->clear();
    // The window belongs to the user-interface thread; callers may be on a
    // phone's receiving thread.
    plat::postMessage(id(), WM_APPLY_SHOWN, 0, 0);
}

void PhotoWallWnd::applyVisibility()
{
    const bool want = shown_.load();
    if (want == QWidget::isVisible())
        return;
    if (!want) {
        QWidget::hide();
        if (cursorHidden_)
            plat::cursorDisplay().showCursor(true);
        cursorHidden_ = false;
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1920, 1080));
    QWidget::show();
    raise();
    activateWindow();
    setFocus();
    if (!cursorHidden_)
        plat::cursorDisplay().showCursor(false);
    cursorHidden_ = true;
}

std::intptr_t PhotoWallWnd::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == WM_APPLY_SHOWN) {
        applyVisibility();
        return 0;
    }
    if (msg == WM_FRAME_READY) {
        // Only the photo on screen is worth a repaint; the others show when stepped to.
        if (static_cast<std::int64_t>(static_cast<std::intptr_t>(wParam)) == list_->current())
            update();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

void PhotoWallWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, Qt::black);
    list_->paintCurrent([&](const QImage& picture) {
        if (picture.isNull())
            return;
        const bedrock::Rect r =
            bedrock::putCenter({client.x(), client.y(), client.width(), client.height()}, picture.width(), picture.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, r.width != picture.width());
        painter.drawImage(QRect(r.x, r.y, r.width, r.height), picture);
    });
}

void PhotoWallWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        show(false);
        return;
    }
    plat::MessageWindow::keyPressEvent(event);
}

// A close from the window manager (Alt+F4) goes the way of Esc, so the wall
// empties, its mode ends and the cursor comes back.
void PhotoWallWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    show(false);
}

}  // namespace castora3
