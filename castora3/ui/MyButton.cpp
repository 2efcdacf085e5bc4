// MyButton: the owner-drawn push button (see MyButton.h).
#include "MyButton.h"

#include <cstdarg>
#include <cstdio>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "bedrock/Bedrock.h"
#include "ui/ResourcePictures.h"

namespace castora3 {

namespace {

// Room for the formatted style text; the buffer below adds one byte for the terminating zero.
constexpr std::size_t kMaxStyleText = 2047;

std::string formatStyle(const char* format, va_list args)
{
    char text[kMaxStyleText + 1] = {};
    // vsnprintf writes at most sizeof text bytes, zero included, so longer style text is cut to
    // its first 2047 characters instead of running past the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

bool present(const ButtonImage& image)
{
    // True only for a non-null pointer to a non-null image; the drawing code tests this before it
    // dereferences an icon or background.
    return image && !image->isNull();
}

// The four arcs and lines of a rounded outline of w x h with corner radius r.
QPainterPath roundRectPath(int w, int h, int r)
{
    QPainterPath path;
    // Starts at the leftmost point of the top-left corner's circle (angle 180) and sweeps each
    // corner by -90 degrees, which is clockwise; with w=99, h=39 and r=4 the top edge runs from
    // (4,0) to (95,0).
    path.arcMoveTo(0, 0, 2 * r, 2 * r, 180);
    path.arcTo(0, 0, 2 * r, 2 * r, 180, -90);
    path.lineTo(w - r, 0);
    path.arcTo(w - 2 * r, 0, 2 * r, 2 * r, 90, -90);
    path.lineTo(w, h - r);
    path.arcTo(w - 2 * r, h - 2 * r, 2 * r, 2 * r, 0, -90);
    path.lineTo(r, h);
    path.arcTo(0, h - 2 * r, 2 * r, 2 * r, 270, -90);
    path.closeSubpath();
    return path;
}

}  // namespace

MyButton::MyButton(QWidget* parent) : QAbstractButton(parent)
{
    // Mouse tracking makes move events arrive with no button held, and the hover look depends on
    // them.
    setMouseTracking(true);
    // Every paint covers the whole widget with the offscreen image, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // OR-ing 0xFF000000 forces full alpha, so all four looks start as an opaque fill of the
    // palette's button colour.
    const std::uint32_t face = palette().color(QPalette::Button).rgba() | 0xFF000000u;
    for (ButtonStyle& s : styles_)
        s.backgroundColor = face;
}

ButtonImage MyButton::keep(QImage image)
{
    // A picture that failed to load becomes nullptr, which present() and copyStyle treat as no
    // icon.
    if (image.isNull())
        return nullptr;
    auto kept = std::make_shared<const QImage>(std::move(image));
    // images_ holds a reference to every picture made here for the button's whole life, as well as
    // the references in styles_.
    images_.push_back(kept);
    return kept;
}

ButtonImageSource MyButton::imageSource()
{
    ButtonImageSource source;
    source.resource = [this](int id) { return keep(loadPngResource(id)); };
    source.file = [this](const std::string& path) {
        return keep(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32));
    };
    return source;
}

void MyButton::applyTo(State state, const char* format, va_list args)
{
    const std::string styleText = formatStyle(format, args);
    // The widget's text is passed as the default caption; on failure the formatted text is logged.
    if (!applyButtonStyle(styleText, text().toStdString(), imageSource(), styles_[state]))
        bedrock::logout("button style not applied: %s", styleText.c_str());
}

void MyButton::setStyle(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    applyTo(NORMAL, format, args);
    va_end(args);
    // The copy comes after NORMAL is filled, so hover, pressed and disabled start as exact copies
    // that share its icon pointers.
    styles_[HOVER] = styles_[PRESSED] = styles_[DISABLED] = styles_[NORMAL];
    if (present(styles_[NORMAL].icon))
        styles_[DISABLED].icon = keep(greyImage(*styles_[NORMAL].icon));
}

void MyButton::setPressedStyle(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    applyTo(PRESSED, format, args);
    va_end(args);
    const ButtonImage& normalIcon = styles_[NORMAL].icon;
    // Pointer equality means the pressed style string named no icon of its own, so the normal icon
    // is used at 75% brightness: a channel of 200 becomes 150.
    if (present(normalIcon) && styles_[PRESSED].icon == normalIcon)
        styles_[PRESSED].icon = keep(scaledImage(*normalIcon, 0.75f));
}

void MyButton::copyStyle(const MyButton& source, int pngId)
{
    contentMode_ = source.contentMode_;
    iconInset_ = source.iconInset_;
    styles_ = source.styles_;
    for (ButtonStyle& s : styles_)
        s.text = text().toStdString();
    // If the resource fails to load, icon is nullptr and the normal, hover and pressed looks lose
    // their icons, while the disabled look keeps the one copied from source.
    const ButtonImage icon = keep(loadPngResource(pngId));
    styles_[NORMAL].icon = icon;
    // Hover brightens by 10%, and scaledImage clamps, so a channel of 240 gives 255, not 264.
    styles_[HOVER].icon = icon ? keep(scaledImage(*icon, 1.1f)) : nullptr;
    styles_[PRESSED].icon = icon ? keep(scaledImage(*icon, 0.75f)) : nullptr;
    update();
}

QImage MyButton::scaledImage(const QImage& source, float factor)
{
    // ARGB32 is not premultiplied, so each colour channel scales independently of alpha, and each
    // scan line reads as QRgb words.
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            auto scale = [factor](int v) { return std::min(255, static_cast<int>(v * factor)); };
            row[x] = qRgba(scale(qRed(c)), scale(qGreen(c)), scale(qBlue(c)), qAlpha(c));
        }
    }
    return out;
}

QImage MyButton::greyImage(const QImage& source)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            // Takes 0.3 times the channel sum, clamped: white gives 0.3 * 765 = 229.5, truncated
            // to 229, and black stays 0.
            const int grey = std::min(255, static_cast<int>(0.3f * (qRed(c) + qGreen(c) + qBlue(c))));
            row[x] = qRgba(grey, grey, grey, qAlpha(c));
        }
    }
    return out;
}

MyButton::State MyButton::currentState() const
{
    // Priority is disabled, then pressed, then hover. isDown() is the base class's flag, so a held
    // button dragged off its area shows the hover or normal look.
    if (!isEnabled())
        return DISABLED;
    if (pressed_ && isDown())
        return PRESSED;
    return hover_ ? HOVER : NORMAL;
}

QImage MyButton::renderState(State state)
{
    // Clamped to at least 1x1, so a widget that has not been laid out yet still gets a valid
    // image.
    const int wt = std::max(width(), 1);
    const int ht = std::max(height(), 1);
    if (offscreen_.size() != QSize(wt, ht))
        offscreen_ = QImage(wt, ht, QImage::Format_ARGB32);
    offscreen_.fill(Qt::white);
    QPainter p(&offscreen_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    drawState(p, styles_[state], state, wt, ht);
    return offscreen_;
}

void MyButton::drawText(QPainter& p, const ButtonStyle& s, State state, const QRect& box, int flags)
{
    QFont font(QString::fromStdString(s.fontFamily));
    // A size of 0 or less keeps the font's default size.
    if (s.fontSize > 0)
        font.setPointSize(s.fontSize);
    p.setFont(font);
    const QString caption = s.text.empty() ? text() : QString::fromStdString(s.text);
    if (state == DISABLED) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(box, flags, caption);
        p.setPen(palette().color(QPalette::Dark));
    } else {
        // Text-only buttons draw white captions, and every other mode draws black ones.
        p.setPen(contentMode_ == TEXT_ONLY ? QColor(Qt::white) : QColor(Qt::black));
    }
    p.drawText(box, flags, caption);
}

void MyButton::drawState(QPainter& p, const ButtonStyle& s, State state, int wt, int ht)
{
    // w and h are the last pixel coordinates, so border lines drawn from 0 to w stay inside the
    // image.
    const int w = wt - 1;
    const int h = ht - 1;
    const int pad = iconInset_;
    if (present(s.backgroundImage))
        p.drawImage(QRect(0, 0, wt, ht), *s.backgroundImage);
    else
        p.fillRect(0, 0, wt, ht, QColor::fromRgba(s.backgroundColor));

    const bool icon = present(s.icon);
    // y < 0 asks for vertical centring and centreX for horizontal centring, both shifted by the
    // style's offsets; otherwise x and y place the corner. The fitted size is returned so the
    // caption can sit beside the icon.
    auto drawIcon = [&](int boxW, int boxH, int x, int y, bool centreX) {
        const bedrock::Size fit = bedrock::keepRatio(boxW, boxH, s.icon->width(), s.icon->height());
        const int left = centreX ? (wt - fit.width) / 2 + s.offsetX : x;
        const int top = y < 0 ? (ht - fit.height) / 2 + s.offsetY : y;
        p.drawImage(QRect(left, top, fit.width, fit.height), *s.icon);
        return fit;
    };
    switch (contentMode_) {
    case TEXT_ONLY:
        drawText(p, s, state, QRect(s.offsetX, s.offsetY + 4, w, h - 4), Qt::AlignCenter);
        break;
    case ICON_ONLY:
        if (icon)
            drawIcon(wt - 2 * pad, ht - 2 * pad, 0, -1, true);
        break;
    case ICON_LEFT:
        if (icon) {
            // The icon box is a square the height of the button less padding; with ht=40, pad=4
            // and an icon fitted 32 wide, the text box starts at x=40 plus offsetX.
            const bedrock::Size fit = drawIcon(ht - 2 * pad, ht - 2 * pad, pad + s.offsetX, -1, false);
            drawText(p, s, state, QRect(2 * pad + fit.width + s.offsetX, s.offsetY + 4, w - 2 * pad - fit.width, h - 4),
                     Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            drawText(p, s, state, QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter);
        }
        break;
    case ICON_TOP:
        if (icon) {
            // The icon box leaves one line of text below it at 1.2 times the font size: ht=80,
            // pad=4 and fontSize=10 give 80 - 12 - 12 = 56 pixels.
            drawIcon(wt - 2 * pad, static_cast<int>((ht - 3 * pad) - 1.2 * s.fontSize), 0, pad + s.offsetY, true);
            drawText(p, s, state, QRect(s.offsetX, s.offsetY, w, h), Qt::AlignHCenter | Qt::AlignBottom);
        } else {
            drawText(p, s, state, QRect(0, 0, w, h), Qt::AlignCenter);
        }
        break;
    }
    // The border goes last so it lies over the background, icon and text.
    drawBorder(p, s, state, w, h);
}

void MyButton::drawBorder(QPainter& p, const ButtonStyle& s, State state, int w, int h)
{
    // A negative width means a one-pixel bevel, drawn only on hover (light top-left, raised) and
    // when pressed (dark top-left, sunken).
    if (s.borderWidth < 0) {
        if (state != HOVER && state != PRESSED)
            return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = state == HOVER ? light : dark;
        const QColor bottomRight = state == HOVER ? dark : light;
        // Antialiasing is turned off so the one-pixel bevel lines land on whole pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(topLeft);
        p.drawLine(0, 0, w, 0);
        p.drawLine(0, 0, 0, h);
        p.setPen(bottomRight);
        p.drawLine(0, h, w, h);
        p.drawLine(w, 0, w, h);
        return;
    }
    if (s.borderWidth == 0)
        return;
    p.setPen(QPen(QColor::fromRgba(s.borderColor), s.borderWidth));
    p.setBrush(Qt::NoBrush);
    if (s.cornerRadius > 0)
        p.drawPath(roundRectPath(w, h, s.cornerRadius));
    else
        p.drawRect(0, 0, w, h);
}

void MyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, renderState(currentState()));
}

void MyButton::setHover(bool on)
{
    // Repaints only on a real change, not on every mouse move inside the button.
    if (hover_ == on)
        return;
    hover_ = on;
    update();
}

void MyButton::mouseMoveEvent(QMouseEvent* event)
{
    // The base class runs first, so its down state is current before hover is decided.
    QAbstractButton::mouseMoveEvent(event);
    // A drag that started elsewhere does not light the button up.
    if ((event->buttons() & Qt::LeftButton) && !hover_)
        return;
    setHover(rect().contains(event->position().toPoint()));
}

void MyButton::leaveEvent(QEvent* event)
{
    setHover(false);
    QAbstractButton::leaveEvent(event);
}

void MyButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Only the left button sets pressed_; currentState also needs the base class's isDown().
        pressed_ = true;
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void MyButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
        update();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

}  // namespace castora3
