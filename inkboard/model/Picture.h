// A decoded picture as the item model sees it: only its size. The view holds
// the pixels (a QImage) behind this face and decodes files and bytes into it,
// so the model stays free of any graphics library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace inkboard {

class Picture {
public:
    virtual ~Picture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

class PictureCodec {
public:
    virtual ~PictureCodec() = default;
    // Null when the bytes or the file are no picture we can decode.
    virtual std::unique_ptr<Picture> decode(const std::uint8_t* data, std::size_t size) const = 0;
    virtual std::unique_ptr<Picture> decodeFile(const std::string& path) const = 0;
    // Writes the picture into a new file in the format its suffix names (PNG
    // where that format cannot be written); false when it cannot.
    virtual bool encodeFile(const Picture& picture, const std::string& path, const std::string& suffix) const
    {
        return false;
    }
};

// The decoder the picture items use; installed by the library at start (and
// by tests). Without one, no picture loads.
void setPictureCodec(const PictureCodec* codec);
const PictureCodec* pictureCodec();

}  // namespace inkboard
