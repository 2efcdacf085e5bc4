// Pages rendered away from any window: the full page for the PDF export
// (which runs this on its worker thread) and the page strip's thumbnails,
// and the thumbnail scaler they share.
#pragma once

#include <QImage>
#include <cstdint>

namespace inkboard {

class Page;

constexpr int kThumbnailWidth = 228;
constexpr int kThumbnailHeight = 128;

// canvasWidth x canvasHeight over boardBackground: the items that are
// neither selected nor transient. Null while no canvas has been laid out.
QImage renderPageBitmap(const Page& page);
// The same at a size and over a background (0x00BBGGRR) read once by the
// caller: the PDF export's worker renders pages while the canvas may change.
// Safe on any thread for pages no other thread changes meanwhile.
QImage renderPageBitmap(const Page& page, int width, int height, std::uint32_t background);
// The whole page, every item, without smoothing, reduced to 228 x 128.
QImage renderPageThumbnail(const Page& page);
// Nearest neighbour to 228 x 128: output (x, y) takes source
// (x * width / 228, y * height / 128). Null for an empty source.
QImage makeThumbnail(const QImage& source);

}  // namespace inkboard
