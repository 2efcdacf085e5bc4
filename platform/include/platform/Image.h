// Loading and saving pictures (PNG, JPEG, BMP, GIF) with a bound on the
// decoded size, since pictures come from phones and files we do not control.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// 64 megapixels: 256 MiB once decoded to 32 bits a pixel.
constexpr std::int64_t defaultMaxImagePixels = 64LL * 1024 * 1024;

// A null image, with the reason in *error, when the picture is unreadable or
// larger than maxPixels.
QImage loadImage(const std::string& path, std::int64_t maxPixels = defaultMaxImagePixels, std::string* error = nullptr);
QImage loadImageData(const void* data, std::size_t size, std::int64_t maxPixels = defaultMaxImagePixels,
                     std::string* error = nullptr);
// The format follows the extension (png, jpg, jpeg, bmp); quality -1 is the default.
bool saveImage(const QImage& image, const std::string& path, int quality = -1);

}  // namespace plat
