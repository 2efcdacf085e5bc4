// Pages rendered away from any window (see PageRender.h).
#include "PageRender.h"

#include <QPainter>

#include "QtGraphics.h"
#include "bedrock/BedrockGraphics.h"
#include "model/BoardState.h"
#include "model/CanvasTools.h"

namespace inkboard {

namespace {

QImage renderPage(const Page& page, int w, int h, std::uint32_t background, bool smooth, bool everything)
{
    // A zero or negative size gives a null image, which is how the page bitmap comes out null
    // before any canvas has been laid out.
    if (w <= 0 || h <= 0) return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(bedrock::rgb2color(background));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    QtGraphics g(painter);
    // The page origin sits at the image centre, halved with integer division: a 1001 x 601 image
    // puts it at (500, 300).
    const PointF origin{static_cast<float>(w / 2), static_cast<float>(h / 2)};
    // The first pass draws the layer selected by false. The second pass, taken only for
    // thumbnails, adds the layer selected by true on top, so the thumbnail shows every item.
    drawLayer(g, page, origin, false);
    if (everything) drawLayer(g, page, origin, true);
    return image;
}

QImage renderPage(const Page& page, bool smooth, bool everything)
{
    // Each shared value is loaded once here, so one render uses a single width, height and
    // background even if the canvas changes meanwhile.
    return renderPage(page, canvasWidth.load(), canvasHeight.load(), boardBackground.load(), smooth, everything);
}

}  // namespace

QImage renderPageBitmap(const Page& page) { return renderPage(page, true, false); }

QImage renderPageBitmap(const Page& page, int width, int height, std::uint32_t background)
{
    return renderPage(page, width, height, background, true, false);
}

// Smoothing is off for thumbnails, since the nearest-neighbour reduction that follows discards
// most pixels anyway.
QImage renderPageThumbnail(const Page& page) { return makeThumbnail(renderPage(page, false, true)); }

QImage makeThumbnail(const QImage& input)
{
    if (input.isNull() || input.width() <= 0 || input.height() <= 0) return {};
    // Any 32-bit image is read as it stands and the output takes its format, so each pixel is
    // copied as an untouched 32-bit word; other depths are converted first.
    const QImage source = input.depth() == 32 ? input : input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(kThumbnailWidth, kThumbnailHeight, source.format());
    const int w = source.width();
    const int h = source.height();
    for (int y = 0; y < kThumbnailHeight; ++y) {
        // Integer scaling picks the source row and column. For a 1920 x 1080 source, output (227,
        // 127) reads source (227*1920/228, 127*1080/128) = (1911, 1071). Every index stays below
        // the source size.
        const auto* from = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y * h / kThumbnailHeight));
        auto* to = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < kThumbnailWidth; ++x) to[x] = from[x * w / kThumbnailWidth];
    }
    return out;
}

}  // namespace inkboard
