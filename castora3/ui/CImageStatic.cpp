// CImageStatic: a picture centred on white (see CImageStatic.h).
#include "ui/CImageStatic.h"

#include <QPainter>

#include "bedrock/Bedrock.h"
#include "bedrock/BedrockGraphics.h"
#include "platform/Image.h"

namespace castora3 {

CImageStatic::CImageStatic(QWidget* parent) : QWidget(parent)
{
    // drawItem fills the whole control with white first, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CImageStatic::~CImageStatic() = default;

bool CImageStatic::setImage(const std::wstring& path)
{
    std::string error;
    const std::string file = bedrock::wstr2str(path);
    QImage loaded = plat::loadImage(file, plat::defaultMaxImagePixels, &error);
    if (loaded.isNull()) {
        // A failed load drops the picture held before, and the repaint then shows plain white.
        image_.reset();
        bedrock::logout("picture %s not shown: %s", file.c_str(), error.c_str());
        update();
        return false;
    }
    image_ = std::make_unique<QImage>(std::move(loaded));
    update();
    return true;
}

void CImageStatic::drawItem(QPainter* dc, int width, int height) const
{
    bedrock::MemDC memDC(dc, width, height);
    QPainter* g = memDC.getDC();
    // With no off-screen painter, nothing is drawn this time.
    if (!g)
        return;
    g->fillRect(0, 0, width, height, Qt::white);
    g->setRenderHint(QPainter::Antialiasing);
    g->setRenderHint(QPainter::SmoothPixmapTransform);
    if (image_) {
        const int w = image_->width();
        const int h = image_->height();
        // The whole picture is drawn into the rectangle putCenter gives within the control, and
        // drawImage scales it to fit there.
        const bedrock::Rect r = bedrock::putCenter({0, 0, width, height}, w, h);
        g->drawImage(QRect(r.x, r.y, r.width, r.height), *image_, QRect(0, 0, w, h));
    }
}

QImage CImageStatic::render(int width, int height) const
{
    // Starts transparent, but drawItem then covers it with white and the picture.
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    drawItem(&p, width, height);
    p.end();
    return picture;
}

void CImageStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawItem(&p, width(), height());
}

}  // namespace castora3
