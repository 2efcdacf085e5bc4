// CQRStatic: the connection QR code control (see CQRStatic.h).
#include "CQRStatic.h"

#include <QPainter>

namespace castora3 {

CQRStatic::CQRStatic(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CQRStatic::setText(const char* text)
{
    // Once a code is held, every later text is ignored.
    if (hasCode())
        return;
    symbol_.encode(text ? text : "");
    update();
}

QImage CQRStatic::render(int width, int height) const
{
    // The image is at least 1 by 1, so a zero or negative size still returns a usable image.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    if (!hasCode()) {
        image.fill(Qt::black);
        return image;
    }
    image.fill(Qt::white);
    const int n = symbol_.width();
    const QrSymbol::Layout l = symbol_.layout(width, height);
    // When the control is too small for even one pixel per module, the result is all white.
    if (l.moduleSize == 0)
        return image;
    QPainter p(&image);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (symbol_.isDark(r, c))
                p.fillRect(l.x0 + c * l.moduleSize, l.y0 + r * l.moduleSize, l.moduleSize, l.moduleSize,
                           Qt::black);
        }
    }
    return image;
}

void CQRStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, render(width(), height()));
}

}  // namespace castora3
