// BrushWnd: the pen overlay (see BrushWnd.h).
#include "ui/BrushWnd.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "platform/Drawing.h"
#include "platform/System.h"
#include "ui/ResourcePictures.h"

namespace castora3 {

namespace {

constexpr QRgb kInitialColour = 0xFFFF0000;  // opaque red

QPen roundPen(QRgb colour, int width)
{
    return QPen(plat::colorFromArgb(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A cardinal curve through the points. A line that does not move (one point,
// or the same point repeated: a tap) is a dot in the pen's width.
void drawCurve(QPainter& p, const std::vector<QPoint>& points)
{
    if (points.empty())
        return;
    const bool still = std::all_of(points.begin(), points.end(), [&](QPoint q) { return q == points.front(); });
    if (still) {
        p.drawPoint(points.front());
        return;
    }
    std::vector<QPointF> curve(points.begin(), points.end());
    p.drawPath(plat::cardinalCurvePath(curve));
}

void drawStroke(QPainter& p, const BrushStroke& stroke)
{
    p.setPen(roundPen(stroke.colour, stroke.width));
    drawCurve(p, stroke.points);
}

QImage blankBuffer(QSize size)
{
    // A screen of no size still gets a pixel, so painting never meets a null image.
    return QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

BrushWnd::BrushWnd(OverlayEnv env)
    : plat::LayeredWindow(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), env_(std::move(env))
{
    setDevicePixelPictures(true);
    current_.colour = kInitialColour;
    current_.width = penWidthFor(env_.brushSize ? env_.brushSize() : 5);
    closePicture_ = loadPngResource(kClosePicture);
    followScreen();
    renderStrokes(true);
    present();
}

BrushWnd::~BrushWnd() = default;

QRect BrushWnd::closeRectFor(int screenWidth, QSize picture)
{
    return QRect(screenWidth - picture.width() - 2, 2, picture.width(), picture.height());
}

int BrushWnd::penWidthFor(int requested)
{
    return std::clamp(requested, kMinPenWidth, kMaxPenWidth);
}

int BrushWnd::eraserWidthFor(int requested, plat::ScreenSize screen)
{
    if (requested < 1)
        return 0;
    // Wider than the screen's larger side erases no more than that does.
    return std::min(requested, std::max({screen.width, screen.height, 1}));
}

double BrushWnd::maxLineLength(QSize screen)
{
    return static_cast<double>(kMaxLineScreens) * (std::max(screen.width(), 1) + std::max(screen.height(), 1));
}

std::size_t BrushWnd::drawablePoints(const std::vector<QPoint>& line, QSize screen)
{
    const double budget = maxLineLength(screen);
    double length = 0;
    const std::size_t most = std::min(line.size(), kMaxLinePoints);
    for (std::size_t i = 1; i < most; ++i) {
        const QPoint step = line[i] - line[i - 1];
        length += std::hypot(static_cast<double>(step.x()), static_cast<double>(step.y()));
        if (length > budget && i > 1)
            return i;  // one segment is always drawn: a phone's coordinates are bounded
    }
    return most;
}

QSize BrushWnd::screenSize() const
{
    const plat::ScreenSize s = env_.screenSize ? env_.screenSize() : plat::ScreenSize{};
    return QSize(s.width, s.height);
}

bool BrushWnd::penDown() const
{
    return env_.ui && env_.ui->penDown.load();
}

// The buffers and the close button follow the screen: a display that changed
// since the last show gets buffers of its size, and the button stays on it.
void BrushWnd::followScreen()
{
    const QSize size = screenSize();
    // The buffers count the screen's real pixels; the button keeps the size
    // the desktop gives its other controls.
    const qreal scale = devicePixelRatioF();
    closeShown_ = scale == 1.0 ? closePicture_
                               : closePicture_.scaled((QSizeF(closePicture_.size()) * scale).toSize(),
                                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    closeRect_ = closeRectFor(size.width(), closeShown_.size());
    if (back_.size() == size.expandedTo(QSize(1, 1)))
        return;
    back_ = blankBuffer(size);
    compose_ = QImage();
}

void BrushWnd::drawClosePicture()
{
    QPainter p(&back_);
    p.drawImage(closeRect_.topLeft(), closeShown_);
}

void BrushWnd::renderStrokes(bool full)
{
    if (full)
        back_.fill(QColor::fromRgba(kVeil));  // a QColor is premultiplied for the buffer
    {
        QPainter p(&back_);
        p.setRenderHint(QPainter::Antialiasing);
        if (full) {
            for (const BrushStroke& stroke : strokes_)
                drawStroke(p, stroke);
        } else {
            drawStroke(p, current_);
        }
    }
    if (full)
        drawClosePicture();
}

void BrushWnd::present()
{
    // Finished strokes live in the back buffer: a redraw is one copy plus the
    // stroke in progress, however much has been drawn.
    compose_ = back_;
    if (current_.points.size() >= 2) {
        QPainter p(&compose_);
        p.setRenderHint(QPainter::Antialiasing);
        drawStroke(p, current_);
    }
    pushImage(compose_, QPoint(0, 0), 255);
}

void BrushWnd::clear()
{
    current_.points.clear();
    strokes_.clear();
    renderStrokes(true);
    present();
}

void BrushWnd::setColor(std::intptr_t color)
{
    current_.colour = (static_cast<QRgb>(color) & 0xFFFFFFu) | 0xFF000000u;
}

void BrushWnd::setPenWidth(int width)
{
    current_.width = penWidthFor(width);
}

void BrushWnd::placeOnTop()
{
    setGeometry(QRect(QPoint(0, 0), windowSizeFor(back_.size())));
    raise();
}

void BrushWnd::show(bool on)
{
    if (!on) {
        hideOverlay();
        return;
    }
    followScreen();
    clear();  // every show starts with an empty drawing
    placeOnTop();
    QWidget::show();
    raise();
    setTimer(TIMER_KEEP_TOPMOST, kKeepTopmostMs);
    current_.width = penWidthFor(env_.brushSize ? env_.brushSize() : 5);
    // Ready before the phones hear of it: a pen that follows at once is drawn.
    visible_ = true;
    if (env_.ui)
        env_.ui->brushMode = true;
    if (env_.report)
        env_.report(msg::MsgBrushState, 1);
}

void BrushWnd::hideOverlay()
{
    QWidget::hide();
    killTimer(TIMER_KEEP_TOPMOST);
    visible_ = false;
    if (env_.report)
        env_.report(msg::MsgBrushState, 0);
    if (env_.ui) {
        env_.ui->brushMode = false;
        env_.ui->penDown = false;
    }
}

void BrushWnd::onTimer(unsigned timerId)
{
    // Windows that took the top meanwhile go below the overlay again. Qt
    // leaves the restacking in its request buffer while nothing is drawn:
    // the display must carry it out now.
    if (timerId == TIMER_KEEP_TOPMOST && visible_) {
        placeOnTop();
        plat::syncWindowSystem();
    }
}

void BrushWnd::startStroke(QPoint at)
{
    current_.index = nextIndex_++;
    current_.points = {at};
    strokeLength_ = 0;
    drawing_ = true;
}

// A stroke that grows past what is drawn in one go is finished where it
// stands and goes on as a new stroke from its last point: every point stays
// drawn, and each redraw strokes a bounded line.
void BrushWnd::appendPoint(QPoint at)
{
    const QPoint step = at - current_.points.back();
    const double length = strokeLength_ + std::hypot(static_cast<double>(step.x()), static_cast<double>(step.y()));
    const bool started = current_.points.size() > 1;  // one segment is always drawn
    if (started && (current_.points.size() >= kMaxLinePoints || length > maxLineLength(back_.size()))) {
        const QPoint from = current_.points.back();
        finishStroke();
        startStroke(from);
        appendPoint(at);
        return;
    }
    current_.points.push_back(at);
    strokeLength_ = length;
}

// The stroke goes into the back buffer and nothing stays in progress: a
// later redraw must not lay it again over what was erased since, nor in the
// colour or width chosen since.
void BrushWnd::finishStroke()
{
    drawing_ = false;
    strokes_.push_back(current_);
    renderStrokes(false);
    current_.points.clear();
}

void BrushWnd::leftButtonDown(QPoint at)
{
    if (!penDown()) {
        startStroke(at);
        present();
    }
    pressPoint_ = at;
}

void BrushWnd::mouseMovedTo(QPoint at)
{
    if (!drawing_ || penDown())
        return;
    appendPoint(at);
    present();
}

void BrushWnd::leftButtonUp(QPoint at)
{
    // Only a stroke in progress ends here: a release whose press came while
    // the phone's pen was down must not join the last stroke to this point.
    if (!penDown() && drawing_) {
        appendPoint(at);
        finishStroke();
        present();
    }
    // The press decides: pressing elsewhere and releasing on the button does not close.
    if (closeRect_.contains(pressPoint_))
        show(false);
}

void BrushWnd::remotePen(int x, int y, bool down, bool up)
{
    if (!visible_)
        return;
    const QPoint at(x, y);
    // The interval counts from the end of a redraw: one slower than the
    // interval must not run again for every point that follows.
    const auto clock = [this] { return env_.nowMs ? env_.nowMs() : 0; };
    if (down) {
        startStroke(at);  // a local stroke in progress is dropped
        present();
        lastRemotePresent_ = clock();
    } else if (up) {
        if (!drawing_)
            return;
        appendPoint(at);
        finishStroke();
        present();
    } else if (drawing_) {
        // Points within the interval show with the next redraw.
        appendPoint(at);
        if (clock() - lastRemotePresent_ > kRemotePresentMs) {
            present();
            lastRemotePresent_ = clock();
        }
    }
}

void BrushWnd::erase(const std::vector<BrushPointList::Point>& points, int width)
{
    const QSize screen = back_.size();
    const int drawn = eraserWidthFor(width, {screen.width(), screen.height()});
    if (points.empty() || drawn == 0)
        return;
    std::vector<QPoint> line;
    line.reserve(points.size());
    for (const BrushPointList::Point& point : points)
        line.emplace_back(point.x, point.y);
    const std::size_t drawable = drawablePoints(line, screen);
    if (drawable < line.size()) {
        bedrock::logout("eraser line of %zu points cut to its first %zu: more than is drawn in one go", line.size(),
                        drawable);
        line.resize(drawable);
    }
    {
        QPainter p(&back_);
        p.setRenderHint(QPainter::Antialiasing);
        // Source: the pixels under the line become the veil itself, whatever was there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(roundPen(kVeil, drawn));
        drawCurve(p, line);
    }
    drawClosePicture();
}

void BrushWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftButtonDown(picturePixelAt(*event));
}

void BrushWnd::mouseMoveEvent(QMouseEvent* event)
{
    mouseMovedTo(picturePixelAt(*event));
}

void BrushWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftButtonUp(picturePixelAt(*event));
}

// A close from the window manager (Alt+F4) goes the way of the phone's hide,
// so the mode, the cursor and the phones' state follow the window.
void BrushWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    show(false);
}

}  // namespace castora3
