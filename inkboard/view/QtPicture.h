// The board's pictures as the view holds them: a QImage (never a QPixmap,
// since the PDF export worker draws them off the user-interface thread),
// and the codec that decodes files and bytes into them with the platform's
// bounded loader.
#pragma once

#include <QImage>
#include <memory>

#include "model/Picture.h"

namespace inkboard {

class QtPicture : public Picture {
public:
    explicit QtPicture(QImage image);
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

class QtPictureCodec : public PictureCodec {
public:
    std::unique_ptr<Picture> decode(const std::uint8_t* data, std::size_t size) const override;
    std::unique_ptr<Picture> decodeFile(const std::string& path) const override;
    bool encodeFile(const Picture& picture, const std::string& path, const std::string& suffix) const override;
};

// The codec the library installs at start.
const QtPictureCodec& qtPictureCodec();

}  // namespace inkboard
