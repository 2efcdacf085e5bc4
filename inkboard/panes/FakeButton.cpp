// The pane button; see FakeButton.h.
#include "FakeButton.h"

#include "bedrock/Bedrock.h"
#include "bedrock/BedrockGraphics.h"
#include "platform/Drawing.h"

namespace inkboard {

namespace {

// Each of red, green and blue becomes 0.3 x (red + green + blue); alpha stays.
plat::ColorMatrix greyMatrix() {
    plat::ColorMatrix m{};
    // Each output colour takes 0.3 of every input channel; for example, a pixel (100, 50, 200)
    // becomes 105 on each of red, green and blue.
    for (std::size_t i = 0; i < 3; ++i) m[i] = {0.3f, 0.3f, 0.3f, 0.0f, 0.0f};
    m[3] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    m[4] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

QRect toQRect(const bedrock::Rect& r) { return QRect(r.x, r.y, r.width, r.height); }

// Windows points at 96 dots per inch.
int pointsToPixels(int points) { return (points * 96 + 36) / 72; }

}  // namespace

// Each button gets its own timer id; onTimer compares against it, and a box uses it to find the
// button a timer belongs to.
FakeButton::FakeButton() : timerId_(newWidgetTimerId()) {}

FakeButton::~FakeButton() = default;

void FakeButton::setImage(std::unique_ptr<QImage> picture) {
    // Clearing grey_ makes the next disabled draw rebuild the grey copy from the new picture.
    owned_ = std::move(picture);
    image_ = owned_.get();
    grey_ = QImage();
}

void FakeButton::setSharedImage(const QImage* picture) {
    // Any owned picture is dropped first, so sharedImage() reports true from here on.
    owned_.reset();
    image_ = picture;
    grey_ = QImage();
}

void FakeButton::onMouseDown(int px, int py) {
    // A press counts only when the button is visible, enabled and hit; onMouseUp acts only on this
    // flag.
    if (visible && enabled && contains(px, py)) pressed = true;
}

// Where the button is released does not matter: a press inside followed by a
// release anywhere is a click.
void FakeButton::onMouseUp(int, int) {
    if (!visible || !enabled || !pressed) return;
    pressed = false;
    // Without a host the click is dropped; widgetParam(this) tells the host which button it was.
    if (host) host->postWidgetMessage(WM_WIDGET_CLICK, widgetParam(this), 0);
}

void FakeButton::onMouseMove(int, int) {}

// The button claims only its own timer id and does nothing else on the tick.
bool FakeButton::onTimer(unsigned id) { return id == timerId_; }

bool FakeButton::contains(int px, int py) const {
    // Right and bottom edges are exclusive: a button at x 10 and width 20 takes x 10 to 29.
    return visible && px >= x && px < x + width && py >= y && py < y + height;
}

void FakeButton::setChecked(bool value) {
    // A button that is not checkable ignores this, so isChecked stays false for it.
    if (checkable) checked = value;
}

void FakeButton::draw(QPainter& g) {
    if (!visible) return;
    // The highlight goes first so that the picture paints over it.
    if ((checkable && checked) || pressed) g.fillRect(QRect(x, y, width, height), QColor::fromRgba(kHighlight));
    switch (style) {
    case image: drawPicture(g); break;
    case iconWithCaption: drawIconWithCaption(g); break;
    case colorSwatch: drawSwatch(g); break;
    default: break;  // only the highlight
    }
}

const QImage& FakeButton::greyPicture() {
    // The grey copy is made once and kept until setImage or setSharedImage clears it; without a
    // picture an empty image is returned.
    if (grey_.isNull() && image_) {
        // The conversion gives the colour matrix 32-bit ARGB pixels to work on and leaves the
        // original untouched.
        grey_ = image_->convertToFormat(QImage::Format_ARGB32);
        plat::applyColorMatrix(grey_, greyMatrix());
    }
    return grey_;
}

void FakeButton::drawPicture(QPainter& g) {
    if (!image_ || image_->isNull()) return;
    // The picture is centred in the button shrunk by padding on every side; a 48 by 48 button with
    // padding 8 gives a 32 by 32 area at x+8, y+8.
    const bedrock::Rect inner{x + padding, y + padding, width - 2 * padding, height - 2 * padding};
    const QRect place = toQRect(bedrock::putCenter(inner, image_->width(), image_->height()));
    g.drawImage(place, enabled ? *image_ : greyPicture());
}

void FakeButton::drawIconWithCaption(QPainter& g) {
    if (!image_ || image_->isNull()) return;
    // The icon is a square as tall as the inner height; with height 40 and padding 8 it is 24 by
    // 24, and the caption starts at x+40.
    const int side = height - 2 * padding;
    g.drawImage(QRect(x + padding, y + padding, side, side), *image_);
    QFont font = plat::makeFont("Arial", 12);
    // The pixel size replaces the point size: 12 points give (12*96+36)/72 = 16 pixels.
    font.setPixelSize(pointsToPixels(12));
    g.setFont(font);
    g.setPen(QColor(0, 0, 0));
    g.drawText(QRect(x + 2 * padding + side, y + padding, width - 3 * padding - side, side),
               Qt::AlignLeft | Qt::AlignVCenter, caption);
}

void FakeButton::drawSwatch(QPainter& g) {
    const QRectF rect(x, y, width, height);
    const QColor fill = QColor::fromRgba(color);
    // The fill is drawn without antialiasing; the antialiased outline that follows smooths its
    // edge.
    g.fillPath(*bedrock::roundRect(rect, 6), fill);
    g.setRenderHint(QPainter::Antialiasing, true);
    // A one-pixel outline kept inside the path: the path shrunk by half a pixel.
    g.setPen(QPen(fill, 1.0));
    g.setBrush(Qt::NoBrush);
    // Radius 5.5 matches the half-pixel inset, so the one-pixel pen stays inside the filled shape.
    g.drawPath(*bedrock::roundRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 5.5));
    g.setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace inkboard
