// Bounded picture loading and saving; see Image.h.
#include "platform/Image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <mutex>

#include "platform/Log.h"

namespace plat {

namespace {

// Qt's allocation limit is one setting for the whole process, read by every
// decoder on every thread (Qt's own loads of icons and resources too). Were it
// set to each call's bound, a small bound (a watermark the size of the screen)
// would make a photo decoding meanwhile on another thread, and every later
// plain load, fail. So it is only ever raised to the largest bound asked for;
// each call's own bound is held by the header check and the check after
// decoding.
void allowAllocationsFor(std::int64_t maxPixels) {
    static std::mutex lock;
    const std::int64_t mb = std::max<std::int64_t>(1, maxPixels * 4 / (1024 * 1024));
    const int wanted = static_cast<int>(std::min<std::int64_t>(mb, 1 << 20));
    std::lock_guard<std::mutex> guard(lock);
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < wanted) QImageReader::setAllocationLimit(wanted);
}

QImage readBounded(QImageReader& reader, std::int64_t maxPixels, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return QImage();
    };
    // The header's size is checked first; the allocation limit also catches
    // formats that only learn their size while decoding.
    const QSize size = reader.size();
    if (size.isValid() && static_cast<std::int64_t>(size.width()) * size.height() > maxPixels)
        return fail("picture too large: " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    allowAllocationsFor(maxPixels);
    QImage image = reader.read();
    if (image.isNull()) return fail(reader.errorString().toStdString());
    if (static_cast<std::int64_t>(image.width()) * image.height() > maxPixels) return fail("picture too large");
    return image;
}

}  // namespace

QImage loadImage(const std::string& path, std::int64_t maxPixels, std::string* error) {
    QImageReader reader(QString::fromStdString(path));
    std::string why;
    QImage image = readBounded(reader, maxPixels, &why);
    if (image.isNull()) logLine("image: cannot load %s: %s", path.c_str(), why.c_str());
    if (error) *error = why;
    return image;
}

QImage loadImageData(const void* data, std::size_t size, std::int64_t maxPixels, std::string* error) {
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    std::string why;
    QImage image = readBounded(reader, maxPixels, &why);
    if (image.isNull()) logLine("image: cannot decode %zu bytes: %s", size, why.c_str());
    if (error) *error = why;
    return image;
}

bool saveImage(const QImage& image, const std::string& path, int quality) {
    QImageWriter writer(QString::fromStdString(path));
    if (quality >= 0) writer.setQuality(quality);
    if (writer.write(image)) return true;
    logLine("image: cannot save %s: %s", path.c_str(), writer.errorString().toStdString().c_str());
    return false;
}

}  // namespace plat
