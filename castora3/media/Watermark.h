// Watermark: the picture the recorder draws flush into the top-right corner
// of every frame, blended by its own alpha (half strength for a picture
// without alpha).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QImage;

struct Watermark {
    // What a picture without an alpha channel is drawn with: half strength.
    static constexpr std::uint8_t kOpaqueAlpha = 127;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // not premultiplied; width x 4 bytes a row, top row first

    bool empty() const { return width <= 0 || height <= 0; }
    // Only a picture smaller than the frame in both directions is drawn.
    bool fits(int frameWidth, int frameHeight) const
    {
        return !empty() && width < frameWidth && height < frameHeight;
    }

    static Watermark fromImage(const QImage& image);
    // Loads a picture of at most maxPixels; empty (with the reason) when it
    // does not load.
    static Watermark load(const std::string& path, std::int64_t maxPixels, std::string* error);
};

// Blends the watermark into a BGRA frame: each colour becomes
// (mark x a + frame x (255 - a)) / 255, the frame's fourth byte stays.
// False, the frame untouched, when the mark does not fit.
bool blendWatermark(std::uint8_t* frame, int frameWidth, int frameHeight, int lineSize, const Watermark& mark);
