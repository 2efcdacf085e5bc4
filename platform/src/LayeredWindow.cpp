// The layered window: a translucent frameless window painting its last pushed
// picture; see LayeredWindow.h.
#include "platform/LayeredWindow.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace plat {

LayeredWindow::LayeredWindow(QWidget* parent, Qt::WindowFlags flags)
    : MessageWindow(parent, flags | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void LayeredWindow::pushImage(const QImage& image, QPoint topLeft, int constantAlpha) {
    if (geometry().topLeft() != topLeft || size() != image.size()) setGeometry(QRect(topLeft, image.size()));
    pushImage(image, constantAlpha);
}

void LayeredWindow::pushImage(const QImage& image, int constantAlpha) {
    pushed_ = image.format() == QImage::Format_ARGB32_Premultiplied
                  ? image
                  : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    alpha_ = std::clamp(constantAlpha, 0, 255);
    if (size() != pushed_.size()) resize(pushed_.size());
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
    p.drawImage(e->rect().topLeft(), pushed_, e->rect());
}

}  // namespace plat
