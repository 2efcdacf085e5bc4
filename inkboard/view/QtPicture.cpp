// The board's pictures on QImage (see QtPicture.h).
#include "QtPicture.h"

#include <QImageWriter>

#include "bedrock/Bedrock.h"
#include "platform/Image.h"

namespace inkboard {

namespace {
std::unique_ptr<Picture> wrap(QImage image)
{
    if (image.isNull()) return nullptr;
    return std::make_unique<QtPicture>(std::move(image));
}
}  // namespace

// Premultiplied pixels draw fastest onto the premultiplied back buffer. The
// conversion is done in place where the depth allows (a decoded photo is
// RGB32): no second copy of a large picture.
QtPicture::QtPicture(QImage image) : image_(std::move(image))
{
    image_.convertTo(QImage::Format_ARGB32_Premultiplied);
}

std::unique_ptr<Picture> QtPictureCodec::decode(const std::uint8_t* data, std::size_t size) const
{
    return wrap(plat::loadImageData(data, size));
}

std::unique_ptr<Picture> QtPictureCodec::decodeFile(const std::string& path) const
{
    return wrap(plat::loadImage(path));
}

// Formats Qt cannot write (GIF among them) are written as PNG under the
// name the picture has; reading goes by the content, not by the name.
bool QtPictureCodec::encodeFile(const Picture& picture, const std::string& path, const std::string& suffix) const
{
    QByteArray format = QByteArray::fromStdString(suffix).toLower();
    if (format == "jpg") format = "jpeg";
    if (!QImageWriter::supportedImageFormats().contains(format)) format = "png";
    QImageWriter writer(QString::fromStdString(path), format);
    if (writer.write(static_cast<const QtPicture&>(picture).image())) return true;
    bedrock::logout("picture %s cannot be written: %s", path.c_str(), writer.errorString().toStdString().c_str());
    return false;
}

const QtPictureCodec& qtPictureCodec()
{
    static const QtPictureCodec codec;
    return codec;
}

}  // namespace inkboard
