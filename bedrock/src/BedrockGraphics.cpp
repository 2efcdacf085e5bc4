// The Qt side of Bedrock: off-screen canvas, image files and embedded pictures.
#include "bedrock/BedrockGraphics.h"

#include "bedrock/Bedrock.h"

#include <QString>

namespace bedrock {

// Only this constructor sets target_, so only a canvas built this way copies itself out when it is
// destroyed.
MemDC::MemDC(QPainter* dc, int width, int height) : target_(dc) { create(dc, width, height); }

MemDC::~MemDC()
{
    if (target_) {
        // The copy onto the target happens before the canvas's own painter is ended.
        bitBlt(target_, 0, 0);
    }
    if (painter_) {
        painter_->end();
    }
}

bool MemDC::create(QPainter* /*dc*/, int width, int height)
{
    // The old painter is ended first because it paints on the image that is about to be replaced;
    // dc is not used.
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
    // A width or height of zero or less leaves a null image and no painter. getDC then returns
    // null and bitBlt draws nothing.
    if (width <= 0 || height <= 0) {
        image_ = QImage();
        return false;
    }
    image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull()) {
        return false;
    }
    // The canvas is filled with transparent pixels, so any area left unpainted lets the target
    // show through when the canvas is copied.
    image_.fill(Qt::transparent);
    painter_ = std::make_unique<QPainter>(&image_);
    return painter_->isActive();
}

QPainter* MemDC::getDC() { return painter_.get(); }

void MemDC::bitBlt(QPainter* dc, int x, int y)
{
    if (!dc || image_.isNull()) {
        return;
    }
    dc->drawImage(x, y, image_);
}

bool saveBitmap(const QPixmap& bitmap, const std::string& path)
{
    // A failed save is not logged here, unlike saveImage.
    return !bitmap.isNull() && bitmap.save(QString::fromStdString(path));
}

bool saveImage(const QImage& image, const std::string& path)
{
    const bool ok = !image.isNull() && image.save(QString::fromStdString(path));
    if (!ok) {
        logout("cannot save image %s", path.c_str());
    }
    return ok;
}

std::unique_ptr<QImage> loadImageFromRes(const std::string& module, int id, const std::string& type)
{
    const QString kind = QString::fromStdString(type).toLower();
    const QString prefix = module.empty() ? QString(":/") : QString::fromStdString(":/" + module + "/");
    // For example, module "inkboard", id 134 and type "PNG" give ":/inkboard/png/134.png".
    const QString path = prefix + kind + "/" + QString::number(id) + "." + kind;
    auto image = std::make_unique<QImage>(path);
    if (image->isNull()) {
        logout("resource %s not found", path.toStdString().c_str());
        return nullptr;
    }
    return image;
}

std::unique_ptr<QPainterPath> roundRect(const QRectF& rect, qreal radius)
{
    auto path = std::make_unique<QPainterPath>();
    path->addRoundedRect(rect, radius, radius);
    return path;
}

QColor rgb2color(std::uint32_t colorRef)
{
    // For example, 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF. The top byte is ignored
    // and alpha is always 255.
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF, 255);
}

}  // namespace bedrock
