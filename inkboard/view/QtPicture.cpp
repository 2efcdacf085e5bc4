// The board's pictures on QImage (see QtPicture.h).
#include "QtPicture.h"

#include "platform/Image.h"

namespace inkboard {

namespace {
std::unique_ptr<Picture> wrap(QImage image)
{
    if (image.isNull()) return nullptr;
    return std::make_unique<QtPicture>(std::move(image));
}
}  // namespace

// Premultiplied pixels draw fastest onto the premultiplied back buffer.
QtPicture::QtPicture(QImage image) : image_(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

std::unique_ptr<Picture> QtPictureCodec::decode(const std::uint8_t* data, std::size_t size) const
{
    return wrap(plat::loadImageData(data, size));
}

std::unique_ptr<Picture> QtPictureCodec::decodeFile(const std::string& path) const
{
    return wrap(plat::loadImage(path));
}

const QtPictureCodec& qtPictureCodec()
{
    static const QtPictureCodec codec;
    return codec;
}

}  // namespace inkboard
