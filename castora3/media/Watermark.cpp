// Watermark: loading through the platform's bounded picture loader and the
// blend into a frame.
#include "Watermark.h"

#include <QImage>
#include <cstring>

#include "platform/Image.h"

// The alpha test reads the original picture, because the ARGB32 copy always reports an alpha
// channel; rows are copied one scan line at a time through constScanLine.
Watermark Watermark::fromImage(const QImage& image)
{
    Watermark mark;
    if (image.isNull())
        return mark;
    const bool keepAlpha = image.hasAlphaChannel();
    // ARGB32 is non-premultiplied 0xAARRGGBB words: B, G, R, A in memory here.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    mark.width = argb.width();
    mark.height = argb.height();
    mark.bgra.resize(static_cast<std::size_t>(mark.width) * mark.height * 4);
    for (int y = 0; y < mark.height; ++y) {
        std::uint8_t* row = mark.bgra.data() + static_cast<std::size_t>(y) * mark.width * 4;
        std::memcpy(row, argb.constScanLine(y), static_cast<std::size_t>(mark.width) * 4);
        // A picture without alpha gets kOpaqueAlpha in every pixel, so a mark value of 255 over a
        // frame value of 0 becomes 255 x 127 / 255 = 127.
        if (!keepAlpha)
            for (int x = 0; x < mark.width; ++x)
                row[x * 4 + 3] = kOpaqueAlpha;
    }
    return mark;
}

Watermark Watermark::load(const std::string& path, std::int64_t maxPixels, std::string* error)
{
    if (path.empty()) {
        if (error)
            *error = "no picture set";
        return {};
    }
    return fromImage(plat::loadImage(path, maxPixels, error));
}

bool blendWatermark(std::uint8_t* frame, int frameWidth, int frameHeight, int lineSize, const Watermark& mark)
{
    if (!frame || !mark.fits(frameWidth, frameHeight))
        return false;
    // The mark sits flush right on the top rows. fits() keeps width below frameWidth, so left is
    // at least 1. lineSize, not frameWidth x 4, is the step between frame rows.
    const int left = frameWidth - mark.width;
    for (int y = 0; y < mark.height; ++y) {
        const std::uint8_t* source = mark.bgra.data() + static_cast<std::size_t>(y) * mark.width * 4;
        std::uint8_t* target = frame + static_cast<std::size_t>(y) * lineSize + static_cast<std::size_t>(left) * 4;
        for (int x = 0; x < mark.width; ++x, source += 4, target += 4) {
            // Example: mark 200, frame 100 and a 128 give (25600 + 12700) / 255 = 150 after
            // truncation. An a of 255 copies the mark, and an a of 0 keeps the frame.
            const unsigned a = source[3];
            // Integer arithmetic: exact, where single precision can land a hair low.
            for (int c = 0; c < 3; ++c)
                target[c] = static_cast<std::uint8_t>((source[c] * a + target[c] * (255 - a)) / 255);
        }
    }
    return true;
}
