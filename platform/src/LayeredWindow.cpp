// The layered window: a translucent frameless window painting its last pushed
// picture; see LayeredWindow.h.
#include "platform/LayeredWindow.h"
#include "platform/PointerPixels.h"

#include <QPaintEvent>
#include <QSinglePointEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace plat {

LayeredWindow::LayeredWindow(QWidget* parent, Qt::WindowFlags flags)
    : MessageWindow(parent, flags | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void LayeredWindow::setDevicePixelPictures(bool on) {
    devicePixelPictures_ = on;
}

qreal LayeredWindow::pictureScale() const {
    return devicePixelPictures_ ? devicePixelRatioF() : 1.0;
}

QSize LayeredWindow::windowSizeFor(QSize picture) const {
    // Rounded up: on a fractional scale the window rather covers a part of a
    // pixel more than leave the screen's last column uncovered.
    const qreal scale = pictureScale();
    return QSize(static_cast<int>(std::ceil(picture.width() / scale)),
                 static_cast<int>(std::ceil(picture.height() / scale)));
}

QPoint LayeredWindow::picturePixelAt(const QSinglePointEvent& event) const {
    return devicePixelPictures_ ? pointerPixel(*this, event) : event.position().toPoint();
}

void LayeredWindow::pushImage(const QImage& image, QPoint topLeft, int constantAlpha) {
    const QSize size = windowSizeFor(image.size());
    if (geometry().topLeft() != topLeft || this->size() != size) setGeometry(QRect(topLeft, size));
    pushImage(image, constantAlpha);
}

void LayeredWindow::pushImage(const QImage& image, int constantAlpha) {
    pushed_ = image.format() == QImage::Format_ARGB32_Premultiplied
                  ? image
                  : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    alpha_ = std::clamp(constantAlpha, 0, 255);
    if (size() != windowSizeFor(pushed_.size())) resize(windowSizeFor(pushed_.size()));
    update();
}

void LayeredWindow::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // The backing store of a translucent window starts each paint cleared, so
    // the picture is laid straight in with its own alpha.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(e->rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(alpha_ / 255.0);
    const qreal scale = pictureScale();
    if (scale == 1.0) {
        p.drawImage(e->rect().topLeft(), pushed_, e->rect());
        return;
    }
    // The painter counts the desktop's units; counting device pixels instead,
    // the picture is copied pixel for pixel, neither stretched nor smoothed.
    const QRect pixels = QRectF(QPointF(e->rect().topLeft()) * scale, QSizeF(e->rect().size()) * scale).toAlignedRect();
    p.scale(1 / scale, 1 / scale);
    p.drawImage(pixels.topLeft(), pushed_, pixels);
}

}  // namespace plat
