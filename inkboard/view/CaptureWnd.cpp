// CaptureWnd: the screen-region capture window (see CaptureWnd.h).
#include "CaptureWnd.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "BoardPrompts.h"
#include "bedrock/Bedrock.h"
#include "bedrock/BedrockGraphics.h"
#include "glossa/Glossa.h"
#include "platform/ScreenSource.h"

namespace inkboard {

namespace {

// The colour laid over every part of the still outside the frame, both in the window and in
// composed().
constexpr QRgb kDim = 0x80000000;

// Maps a tracker hit code to a cursor. The codes follow the layout dragFrame gives them, like a
// numeric keypad: 7, 8, 9 along the top, 4 and 6 at the sides, 1, 2, 3 along the bottom, and 5
// inside the frame. Opposite handles share a cursor, and any other code (-1, off the frame) gets
// the arrow.
Qt::CursorShape cursorFor(int hitCode)
{
    switch (hitCode) {
    case 1:
    case 9:
        return Qt::SizeBDiagCursor;
    case 2:
    case 8:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeFDiagCursor;
    case 4:
    case 6:
        return Qt::SizeHorCursor;
    case 5:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// Screen pixels per window pixel on the primary screen: above 1 on a scaled desktop.
qreal primaryPixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

}  // namespace

// A frameless top-level window. WA_OpaquePaintEvent holds because paintEvent draws the whole
// still. Mouse tracking delivers moves with no button held, which onMouseMove needs to change the
// cursor over the handles.
CaptureWnd::CaptureWnd(std::string outputPath, BoardPrompts& prompts)
    : plat::MessageWindow(nullptr, Qt::Window | Qt::FramelessWindowHint),
      outputPath_(std::move(outputPath)),
      prompts_(prompts)
{
    setObjectName("CaptureWnd");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

// Takes one capture from the platform screen source and copies it into desktop_. Returns false,
// after logging, when there is no source, the source has no size, or the capture fails.
bool CaptureWnd::freezeDesktop()
{
    std::string error;
    std::unique_ptr<plat::ScreenSource> source = plat::createScreenSource(&error);
    if (!source || source->width() <= 0 || source->height() <= 0) {
        bedrock::logout("whiteboard: no screen to capture (%s)", error.c_str());
        return false;
    }
    if (!source->capture()) {
        bedrock::logout("whiteboard: the screen refused the capture");
        return false;
    }
    // The still keeps the screen's own pixels; only the window is sized in Qt's.
    desktop_ = QImage(source->width(), source->height(), QImage::Format_RGB32);
    // Rows are copied one at a time because the source steps lineSize bytes per row, while only
    // the first width * 4 bytes of each row are taken, e.g. 7680 for a width of 1920.
    const auto rowBytes = static_cast<std::size_t>(source->width()) * 4;
    for (int y = 0; y < source->height(); ++y) {
        std::memcpy(desktop_.scanLine(y), source->pixels() + static_cast<std::ptrdiff_t>(y) * source->lineSize(),
                    rowBytes);
    }
    return true;
}

int CaptureWnd::run()
{
    if (!freezeDesktop()) return plat::IDCANCEL;
    pixelRatio_ = primaryPixelRatio();
    const int w = desktop_.width();
    const int h = desktop_.height();
    setGeometry(0, 0, static_cast<int>(std::ceil(w / pixelRatio_)), static_cast<int>(std::ceil(h / pixelRatio_)));
    // The handles stay as large to the eye and the hand as the desktop's other controls.
    tracker_.handleSize = static_cast<float>(MyTracker{}.handleSize * pixelRatio_);
    tracker_.x = static_cast<float>(w / 4);
    tracker_.y = static_cast<float>(h / 4);
    tracker_.width = static_cast<float>(w / 2);
    tracker_.height = static_cast<float>(h / 2);
    return runModal(true, Qt::ApplicationModal);
}

// The whole-image rectangle and the frame rectangle under the odd-even rule cover only the pixels
// outside the frame, so the frame stays clear. When the tracker is not usable, the whole still is
// dimmed. The tracker then draws itself on top. The result is a null image before the desktop is
// frozen.
QImage CaptureWnd::composed() const
{
    QImage out = desktop_.copy();
    if (out.isNull()) return out;
    QPainter g(&out);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath dimmed;
    dimmed.addRect(out.rect());
    if (tracker_.usable()) dimmed.addRect(QRectF(tracker_.x, tracker_.y, tracker_.width, tracker_.height));
    dimmed.setFillRule(Qt::OddEvenFill);
    g.fillPath(dimmed, QColor::fromRgba(kDim));
    tracker_.draw(g);
    return out;
}

void CaptureWnd::paintEvent(QPaintEvent*)
{
    QImage shown = composed();
    // The still is in screen pixels; giving it the ratio makes drawImage lay it out at its size
    // divided by the ratio, which fills the window.
    shown.setDevicePixelRatio(pixelRatio_);
    QPainter painter(this);
    painter.drawImage(0, 0, shown);
}

// The frame is recorded as it was at the press, so each move in dragFrame is measured from it
// rather than added to the last move.
void CaptureWnd::onLButtonDown(int x, int y)
{
    setFocus();
    frameAtPress_ = QRectF(tracker_.x, tracker_.y, tracker_.width, tracker_.height);
    press_ = QPoint(x, y);
    pressed_ = true;
    pressHit_ = tracker_.hitTest(QPointF(x, y));
    update();
}

void CaptureWnd::dragFrame(int x, int y)
{
    const double l = frameAtPress_.x(), t = frameAtPress_.y();
    const double r = l + frameAtPress_.width(), b = t + frameAtPress_.height();
    const QPointF moving(x, y);
    // Each handle keeps the opposite part fixed at its press position. Hit 1 holds the top-right
    // corner and moves the bottom-left one with the mouse; hit 2 holds the top edge and takes y
    // for the bottom. Any other code draws a new frame from the press point to the mouse.
    switch (pressHit_) {
    case 1: tracker_.setFromPoints({r, t}, moving); break;
    case 2: tracker_.setFromPoints({l, t}, {r, double(y)}); break;
    case 3: tracker_.setFromPoints({l, t}, moving); break;
    case 4: tracker_.setFromPoints({r, t}, {double(x), b}); break;
    case 6: tracker_.setFromPoints({l, t}, {double(x), b}); break;
    case 7: tracker_.setFromPoints({r, b}, moving); break;
    case 8: tracker_.setFromPoints({l, b}, {r, double(y)}); break;
    case 9: tracker_.setFromPoints({l, b}, moving); break;
    case 5: {
        // The frame moves whole and stays on the screen.
        const double maxLeft = std::max(0.0, desktop_.width() - frameAtPress_.width());
        const double maxTop = std::max(0.0, desktop_.height() - frameAtPress_.height());
        tracker_.x = static_cast<float>(std::clamp(l + x - press_.x(), 0.0, maxLeft));
        tracker_.y = static_cast<float>(std::clamp(t + y - press_.y(), 0.0, maxTop));
        break;
    }
    default: tracker_.setFromPoints(press_, moving); break;
    }
}

void CaptureWnd::onMouseMove(int x, int y)
{
    // With no button held, only the cursor follows what is under the mouse.
    if (!pressed_) {
        setCursorFor(tracker_.hitTest(QPointF(x, y)));
        return;
    }
    dragFrame(x, y);
    update();
}

void CaptureWnd::onLButtonUp(int, int)
{
    // A release with no press on this window changes nothing.
    if (!pressed_) return;
    pressed_ = false;
    update();
}

void CaptureWnd::onLButtonDblClk(int x, int y)
{
    // The double-click sets no press, so the release that follows it is ignored by onLButtonUp. If
    // the save fails, the window stays open for another try.
    const int hit = tracker_.hitTest(QPointF(x, y));
    if (hit == 5) {
        if (saveRegion()) endDialog(plat::IDOK);
        return;
    }
    if (hit != -1) return;  // on a handle
    tracker_.x = tracker_.y = 0;
    tracker_.width = static_cast<float>(desktop_.width());
    tracker_.height = static_cast<float>(desktop_.height());
    setCursorFor(5);
    update();
}

bool CaptureWnd::saveRegion()
{
    const QImage region = desktop_.copy(static_cast<int>(tracker_.x), static_cast<int>(tracker_.y),
                                        static_cast<int>(tracker_.width), static_cast<int>(tracker_.height));
    // The folder of the output path is created before saving. On failure the user gets the
    // translated notice through prompts_, and the capture goes on.
    bedrock::mkdir(bedrock::getFileName(outputPath_, "dir"));
    if (!region.isNull() && bedrock::saveImage(region, outputPath_)) return true;
    bedrock::logout("whiteboard: the captured region cannot be saved as %s", outputPath_.c_str());
    prompts_.showError(glossa::translate(L"保存文件失败", "capturewnd"));
    return false;
}

void CaptureWnd::setCursorFor(int hitCode) { setCursor(cursorFor(hitCode)); }

// Window positions are scaled to screen pixels and rounded: at ratio 1.5, x 10.5 gives 15.75 and
// so 16.
QPoint CaptureWnd::screenPoint(const QMouseEvent* e) const
{
    // Qt's positions are fractional on a scaled desktop: every screen pixel can be pointed at.
    return (e->position() * pixelRatio_).toPoint();
}

void CaptureWnd::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = screenPoint(e);
    if (e->button() == Qt::LeftButton) onLButtonDown(at.x(), at.y());
}

void CaptureWnd::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = screenPoint(e);
    onMouseMove(at.x(), at.y());
}

void CaptureWnd::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint at = screenPoint(e);
    if (e->button() == Qt::LeftButton) onLButtonUp(at.x(), at.y());
}

void CaptureWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint at = screenPoint(e);
    if (e->button() == Qt::LeftButton) onLButtonDblClk(at.x(), at.y());
}

void CaptureWnd::keyPressEvent(QKeyEvent* e)
{
    // The event is accepted for every key, so no key is passed on to a parent.
    if (e->key() == Qt::Key_Escape) endDialog(plat::IDCANCEL);
    // Enter confirms nothing: only a double-click inside the frame does.
    e->accept();
}

}  // namespace inkboard
