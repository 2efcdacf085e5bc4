// GraphicsView: the whiteboard's canvas (see GraphicsView.h).
#include "GraphicsView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "MyEdit.h"
#include "QtGraphics.h"
#include "bedrock/Bedrock.h"
#include "bedrock/BedrockGraphics.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/CanvasTools.h"
#include "model/CurveItem.h"
#include "model/GraphicsItem.h"
#include "model/Page.h"
#include "model/Picture.h"
#include "model/ShapeBuilder.h"
#include "model/StrokeBuilder.h"
#include "model/TextItem.h"

namespace inkboard {

// clock_ supplies the times the fading pen is measured by; notify_ is the window that receives the
// view's change messages.
GraphicsView::GraphicsView(QWidget* parent, plat::WindowId notify)
    : plat::MessageWindow(parent), notify_(notify), clock_([] { return bedrock::gettime(); })
{
    setObjectName("GraphicsView");
    // Every pixel is painted from the back buffer: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::ArrowCursor);
}

// The fade timer may still be running from a fading stroke.
GraphicsView::~GraphicsView() { killTimer(kFadeTimerId); }

void GraphicsView::notifyParent(unsigned msg) { plat::postMessage(notify_, msg, 0, 0); }

// Window coordinates become page coordinates by subtracting the origin: with the origin at (400,
// 300), a click at (410, 290) is page point (10, -10).
PointF GraphicsView::pageAt(int x, int y) const { return PointF{float(x), float(y)} - origin_; }

// Integer halves: an 801 by 600 view puts page (0, 0) at (400, 300).
void GraphicsView::centreOrigin() { origin_ = {static_cast<float>(width() / 2), static_cast<float>(height() / 2)}; }

void GraphicsView::setPage(Page* page)
{
    // Setting the same page again keeps the current pan.
    if (page == page_) return;
    // A fading stroke left behind would stay half faded on the page it was drawn on.
    stopFadingPen();
    page_ = page;
    centreOrigin();
    redrawBackBuffer();
    update();
}

// The same mode again does nothing, not even the WM_TOOL_CHANGED message. A change drops any
// stroke in progress and every selection; with redraw false, repainting is left to the caller.
void GraphicsView::setMode(int mode, bool redraw)
{
    if (mode == mode_) return;
    mode_ = mode;
    stroke_.clear();
    // Leaving the text tool drops the open box without making an item.
    if (textBox_ && mode != kModeText) textBox_->hide();
    textBoxArmed_ = false;
    if (page_) page_->deselectAll();
    if (redraw) {
        redrawBackBuffer();
        update();
    }
    notifyParent(WM_TOOL_CHANGED);
}

void GraphicsView::ensureBuffers()
{
    const qreal ratio = devicePixelRatioF();
    // The buffer is rebuilt only when the size or the pixel ratio has changed, or when it was
    // never made. Example: 801 by 600 at ratio 1.25 gives 1002 by 750 pixels, and expandedTo keeps
    // a zero-size view's buffer from being null. A rebuild recentres the origin, dropping any pan,
    // and publishes the new size in canvasWidth and canvasHeight.
    if (size() == bufferSize_ && ratio == back_.devicePixelRatio() && !back_.isNull()) return;
    bufferSize_ = size();
    // On a scaled desktop the buffer holds the screen's own pixels, so a
    // picture of screen pixels (a captured region) shows as it was taken.
    const QSize pixels(static_cast<int>(std::ceil(bufferSize_.width() * ratio)),
                       static_cast<int>(std::ceil(bufferSize_.height() * ratio)));
    back_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    back_.setDevicePixelRatio(ratio);
    centreOrigin();
    canvasWidth.store(width());
    canvasHeight.store(height());
    redrawBackBuffer();
}

void GraphicsView::redrawBackBuffer()
{
    // While frozen, the buffer keeps what it shows. Only the bottom layer is baked in here;
    // paintEvent draws the top layer over it on every paint.
    if (back_.isNull() || frozen_) return;
    back_.fill(bedrock::rgb2color(boardBackground.load()));
    if (!page_) return;
    QPainter painter(&back_);
    painter.setRenderHint(QPainter::Antialiasing);
    QtGraphics g(painter);
    drawLayer(g, *page_, origin_, false);
}

// Top-layer items need no buffer work, since every paint draws them. A bottom-layer item that the
// page put last is painted alone; one placed anywhere else may sit under others, so the whole
// buffer is redrawn.
void GraphicsView::commitItem(std::unique_ptr<GraphicsItem> item)
{
    if (!page_ || !item) return;
    GraphicsItem* added = page_->addItem(std::move(item));
    if (!back_.isNull() && !isTopLayer(*added) && page_->items().back() == added) {
        // The newest bottom-layer item is drawn last by a full redraw as well:
        // drawing it alone over the buffer gives the same pixels.
        QPainter painter(&back_);
        painter.setRenderHint(QPainter::Antialiasing);
        QtGraphics g(painter);
        // The item draws about its own centre: the page origin, then the centre, then the item's
        // rotation.
        g.translate(origin_.x, origin_.y);
        g.translate(added->center().x, added->center().y);
        g.rotate(added->rotation());
        added->draw(g);
    } else if (!isTopLayer(*added)) {
        redrawBackBuffer();
    }
    notifyParent(WM_BOARD_CHANGED);
}

void GraphicsView::stopFadingPen()
{
    // The curve is marked dead before the page removes it; with no page, only the timer stops.
    killTimer(kFadeTimerId);
    if (!page_) return;
    if (CurveItem* fading = page_->fadingCurve()) {
        fading->setAlive(false);
        page_->removeItem(fading->id());
    }
    update();
}

void GraphicsView::rotateSelected(float degrees)
{
    if (!page_) return;
    // Only the first selected item turns, by adding degrees to its rotation.
    if (GraphicsItem* item = firstSelected(*page_)) item->setRotation(item->rotation() + degrees);
    update();
}

void GraphicsView::ensureTextBox()
{
    // The box is made when first needed (paintEvent asks on every paint) and is given the current
    // text style.
    if (textBox_) return;
    textBox_ = new MyEdit(this);
    setTextStyle(textStyle_);
}

void GraphicsView::setTextStyle(const TextStyle& style)
{
    textStyle_ = style;
    if (!textBox_) return;
    // The box keeps a colour reference: red in the low byte, no alpha.
    const std::uint32_t c = style.colour;
    // Example: 0xFF1086FF becomes 0xFF8610, with the red and blue bytes swapped and the alpha byte
    // dropped.
    const std::uint32_t colorRef = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    textBox_->setStyle(style.fontName, style.size, style.bold, style.italic, style.underline, colorRef);
    textBox_->setAlignment(style.alignment);
}

// The text item takes the box's place, size and style.
void GraphicsView::commitTextBox(const std::wstring& text)
{
    // The box's window rectangle minus the origin gives the item's page rectangle.
    const QRect at = textBox_->geometry();
    auto item = std::make_unique<TextItem>(
        RectF{at.x() - origin_.x, at.y() - origin_.y, float(at.width()), float(at.height())}, this);
    item->setText(text);
    item->setFont(textBox_->fontName(), textBox_->fontHeight(), textBox_->bold(), textBox_->italic(),
                  textBox_->underline());
    item->setColour(bedrock::rgb2color(textBox_->textColor()).rgba());
    item->setAlignment(textBox_->alignment());
    commitItem(std::move(item));
}

void GraphicsView::commitInputText(const std::wstring& text)
{
    // Only an open box takes the text. The box is fitted to the text first, so the item gets the
    // fitted size. Empty text just closes the box.
    if (!textBox_ || !textBox_->isVisible()) return;
    textBox_->setTextQuietly(text);
    textBox_->fitText();
    if (!text.empty()) commitTextBox(text);
    textBox_->hide();
}

// One click commits the open box, if any; the next one opens a new box.
void GraphicsView::pressText()
{
    // Before the first paint there is no box, and a click does nothing.
    if (!textBox_) return;
    if (textBox_->isVisible()) {
        const std::wstring text = textBox_->text();
        if (!text.empty()) commitTextBox(text);
        textBox_->hide();
    } else {
        textBox_->setTextQuietly(L"");
        textBoxArmed_ = true;
    }
}

// The box opens where the button is released, and the owner is asked for
// the text (the main program asks the phone).
void GraphicsView::releaseText(int x, int y)
{
    // Only a release after a press that armed the box opens it. No request is posted when
    // ownerHandle is 0.
    if (!textBox_ || !textBoxArmed_) return;
    textBox_->showAt(x, y);
    textBoxArmed_ = false;
    const plat::WindowId owner = ownerHandle.load();
    if (owner != 0) plat::postMessage(owner, WM_BOARD_TEXT_REQUEST, 0, 0);
}

// The picture pointer is kept and later drawn by drawRubberBand, so it must stay valid while this
// pen is set.
void GraphicsView::setPen(int kind, std::uint32_t argb, float width, const Picture* picture)
{
    penKind_ = kind;
    penColour_ = argb;
    penWidth_ = width;
    penPicture_ = picture;
}

void GraphicsView::setShape(int kind, std::uint32_t argb, float width)
{
    shapeKind_ = kind;
    shapeColour_ = argb;
    shapeWidth_ = width;
}

void GraphicsView::onLButtonDown(int x, int y)
{
    // press_ and current_ stay in window coordinates; p is the same point on the page.
    press_ = current_ = {float(x), float(y)};
    const PointF p = pageAt(x, y);
    switch (mode_) {
    case kModeSelect:
        if (page_) selectPress(*page_, p);
        redrawBackBuffer();
        break;
    case kModePen:
        // A new fading stroke first ends the one still fading.
        if (penKind_ == kPenFading) stopFadingPen();
        [[fallthrough]];
    case kModeShape:
        stroke_.clear();
        stroke_.push_back(press_);
        break;
    case kModePan:
        // Pan remembers the origin, so each move is measured from the press.
        originAtPan_ = origin_;
        break;
    case kModeText:
        pressText();
        break;
    case kModeEraser:
        if (!page_) break;
        eraserPress(*page_, p);
        redrawBackBuffer();
        notifyParent(WM_BOARD_CHANGED);
        break;
    default:
        break;
    }
    buttonDown_ = true;
    dragSuspended_ = false;
    update();
    setFocus(Qt::MouseFocusReason);
}

void GraphicsView::onMouseMove(int x, int y, unsigned keyFlags)
{
    // Moves without a held button, or with the drag suspended, change nothing. Shape mode adds no
    // points, because its rubber band uses only the press point and current_.
    if (!buttonDown_ || dragSuspended_) return;
    current_ = {float(x), float(y)};
    switch (mode_) {
    case kModeSelect:
        if (page_) selectMove(*page_, pageAt(x, y), keyFlags);
        break;
    case kModePen:
        appendPenPoint(stroke_, current_, penKind_, penPicture_);
        break;
    case kModePan:
        // The origin follows the drag at once, but the page is not redrawn until the release.
        origin_ = originAtPan_ + (current_ - press_);
        break;
    default:
        break;
    }
    update();
}

void GraphicsView::releasePen()
{
    // buildStroke may return nothing, in which case nothing is committed and no fade starts. A
    // fading stroke starts its fade clock and timer before it is committed.
    auto stroke = buildStroke(stroke_, origin_, penKind_, penColour_, penWidth_, penPicture_, this);
    if (!stroke) return;
    if (penKind_ == kPenFading && page_) {
        fade_ = {clock_(), 0};
        setTimer(kFadeTimerId, kFadeTimerMs);
    }
    commitItem(std::move(stroke));
}

void GraphicsView::releaseShape(int x, int y)
{
    stroke_.push_back({float(x), float(y)});
    // Both the press point and this one are needed; the shape spans from the first point to the
    // last.
    if (stroke_.size() < 2) return;
    commitItem(buildShape(shapeKind_, shapeColour_, shapeWidth_, stroke_.front(), stroke_.back(), current_, origin_, this));
}

void GraphicsView::onLButtonUp(int x, int y)
{
    // Read first because it is cleared at the end. Pen and pan ignore a release with no press
    // before it, such as the one after a double-click.
    const bool wasDown = buttonDown_;
    switch (mode_) {
    case kModeSelect:
        if (page_) selectRelease(*page_, pageAt(x, y));
        redrawBackBuffer();
        break;
    case kModePen:
        if (wasDown) releasePen();
        break;
    case kModeShape:
        if (wasDown) releaseShape(x, y);
        else stroke_.push_back({float(x), float(y)});
        break;
    case kModeText:
        releaseText(x, y);
        break;
    case kModePan:
        if (wasDown) {
            // The final pan is applied and the buffer redrawn, since paints during the drag only
            // shifted the old buffer.
            origin_ = originAtPan_ + (PointF{float(x), float(y)} - press_);
            redrawBackBuffer();
        }
        break;
    default:
        break;
    }
    buttonDown_ = false;
    dragSuspended_ = false;
    update();
}

void GraphicsView::onFadeTimer()
{
    // fadeTick says whether the fade goes on; once it ends, the stroke is removed and the timer
    // stopped.
    if (fadeTick(fade_, clock_(), page_))
        update();
    else
        stopFadingPen();
}

std::intptr_t GraphicsView::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Only the fade timer is handled here; every other message goes to the base window.
    if (msg == plat::WM_TIMER && wParam == kFadeTimerId) {
        onFadeTimer();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

void GraphicsView::drawRubberBand(QPainter& painter)
{
    // Shapes preview from the press point to the mouse. Modes other than shape and pen draw
    // nothing.
    if (!buttonDown_ || stroke_.empty()) return;
    QtGraphics g(painter);
    if (mode_ == kModeShape) {
        drawShapeRubberBand(g, shapeKind_, shapeColour_, shapeWidth_, stroke_.front(), current_);
        return;
    }
    if (mode_ != kModePen) return;
    if (spacesStamps(penKind_, penPicture_)) {
        // Each stamp is centred on its point, with its top-left corner truncated: a picture 33
        // wide gives halfW 16, so a point at x 100.7 puts the stamp at 84.
        const int halfW = penPicture_->width() / 2;
        const int halfH = penPicture_->height() / 2;
        for (PointF p : stroke_) g.drawPicture(*penPicture_, std::trunc(p.x - halfW), std::trunc(p.y - halfH));
        return;
    }
    // Otherwise the points so far are drawn as one round-capped curve, with the pen's picture as
    // the texture for the texture pen.
    PenStyle pen;
    pen.argb = penColour_;
    pen.width = penWidth_;
    pen.startCap = pen.endCap = LineCap::round;
    pen.roundDashCap = true;
    pen.join = LineJoin::round;
    if (penKind_ == kPenTexture && penPicture_) pen.texture = penPicture_;
    g.drawCurve(stroke_, pen);
}

void GraphicsView::setFrozen(bool frozen)
{
    // While frozen, paints show the buffer as it is and redrawBackBuffer does nothing.
    frozen_ = frozen;
    update();
}

void GraphicsView::paintEvent(QPaintEvent*)
{
    ensureTextBox();
    QPainter painter(this);
    // ensureBuffers is skipped as well, so a resize while frozen leaves the buffer as it was.
    if (frozen_) {
        painter.drawImage(0, 0, back_);
        return;
    }
    ensureBuffers();
    if (mode_ == kModePan && buttonDown_) {
        // During a pan drag the page is not rendered again: the buffer moves.
        painter.fillRect(rect(), bedrock::rgb2color(boardBackground.load()));
        const PointF shift = current_ - press_;
        painter.drawImage(QPointF(shift.x, shift.y), back_);
        return;
    }
    painter.drawImage(0, 0, back_);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawing order: the baked bottom layer, then the stroke or shape being drawn, then the top
    // layer.
    if (mode_ != kModeSelect) drawRubberBand(painter);
    if (page_) {
        QtGraphics g(painter);
        drawLayer(g, *page_, origin_, true);
    }
}

void GraphicsView::mousePressEvent(QMouseEvent* e)
{
    // Other buttons go to the base handling.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    onLButtonDown(p.x(), p.y());
}

void GraphicsView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // MK_LBUTTON tells the select tool whether the left button is still held.
    onMouseMove(p.x(), p.y(), (e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0u);
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    onLButtonUp(p.x(), p.y());
}

void GraphicsView::mouseDoubleClickEvent(QMouseEvent*)
{
    // The second press of a double click is no press on the board: its
    // release then finds no button down and makes nothing.
}

void GraphicsView::keyPressEvent(QKeyEvent* e)
{
    // Esc and every other key go up to the board window.
    e->ignore();
}

}  // namespace inkboard
