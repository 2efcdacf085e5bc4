// Drawing helpers and bounded picture loading.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontDatabase>

#include "QtTestApp.h"
#include "platform/Drawing.h"
#include "platform/Image.h"

namespace {

void expectNear(const QPointF& got, const QPointF& want) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9);
    EXPECT_NEAR(got.y(), want.y(), 1e-9);
}

// With the default tension each control point lies a sixth of the span between its point's two
// neighbours away from that point. For (60,30), the neighbours (0,0) and (120,0) span (120,0),
// which gives (60,30) ∓ (20,0) = (40,30) and (80,30).
TEST(Drawing, CardinalCurveControlPointsUseASixthOfTheNeighbourSpan) {
    const std::vector<QPointF> open = {{0, 0}, {60, 30}, {120, 0}};
    auto c = plat::cardinalControlPoints(open);
    ASSERT_EQ(c.size(), 4u);
    // At an open end the point stands in for its own missing neighbour: (0,0) + ((60,30) −
    // (0,0))/6 = (10,5), and likewise (120,0) − ((120,0) − (60,30))/6 = (110,5).
    expectNear(c[0], {10, 5});    // the first point stands in for its missing neighbour
    expectNear(c[1], {40, 30});
    expectNear(c[2], {80, 30});
    expectNear(c[3], {110, 5});

    const std::vector<QPointF> square = {{0, 0}, {12, 0}, {12, 12}, {0, 12}};
    // Closed, the four corners give four segments with two control points each. The first is (0,0)
    // + ((12,0) − (0,12))/6 = (2,−2), and the last enters (0,0) from the opposite side at (−2,2).
    auto closed = plat::cardinalControlPoints(square, 0.5, true);
    ASSERT_EQ(closed.size(), 8u);
    expectNear(closed[0], {2, -2});  // wraps to the last point
    expectNear(closed[7], {-2, 2});

    QPainterPath path = plat::cardinalCurvePath(open);
    EXPECT_EQ(path.elementCount(), 7);  // move + two cubics of three elements
    expectNear(path.currentPosition(), {120, 0});
    // A single point makes no segment, so there are no control points.
    EXPECT_TRUE(plat::cardinalControlPoints({{1, 1}}).empty());
}

// Matrix rows are input red, green, blue, alpha and a constant offset, and columns are output
// channels. Offsets count in fractions of full scale.
TEST(Drawing, ColourMatricesApplyToEveryUnpremultipliedPixel) {
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(200, 100, 40, 255));
    img.setPixel(1, 0, qRgba(10, 20, 30, 128));

    plat::ColorMatrix swapRedBlue = plat::identityColorMatrix();
    swapRedBlue[0] = {0, 0, 1, 0, 0};
    swapRedBlue[2] = {1, 0, 0, 0, 0};
    // All entries start at zero, so alpha needs its own 1 or every pixel would come out
    // transparent. For the first pixel, 0.3×200 + 0.59×100 + 0.11×40 = 123.4, shown as 123; for
    // the second, 3 + 11.8 + 3.3 = 18.1, shown as 18.
    plat::ColorMatrix grey{};
    grey[0] = {0.3f, 0.3f, 0.3f, 0, 0};
    grey[1] = {0.59f, 0.59f, 0.59f, 0, 0};
    grey[2] = {0.11f, 0.11f, 0.11f, 0, 0};
    grey[3][3] = 1;
    // Alpha halves (255 → 128, 128 → 64), and half of full scale is added to red. 200 + 127.5
    // stops at 255, while 10 + 127.5 gives 138.
    plat::ColorMatrix halfAlphaPlusRed = plat::identityColorMatrix();
    halfAlphaPlusRed[3][3] = 0.5f;
    halfAlphaPlusRed[4][0] = 0.5f;  // offsets clamp at full

    struct Case {
        const char* name;
        plat::ColorMatrix m;
        QRgb first, second;
    };
    const Case cases[] = {
        {"identity", plat::identityColorMatrix(), qRgba(200, 100, 40, 255), qRgba(10, 20, 30, 128)},
        {"swap red and blue", swapRedBlue, qRgba(40, 100, 200, 255), qRgba(30, 20, 10, 128)},
        {"grey", grey, qRgba(123, 123, 123, 255), qRgba(18, 18, 18, 128)},
        {"half alpha, more red", halfAlphaPlusRed, qRgba(255, 100, 40, 128), qRgba(138, 20, 30, 64)},
    };
    for (const Case& c : cases) {
        QImage copy = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // any input format
        plat::applyColorMatrix(copy, c.m);
        // Whatever format goes in, the result comes back as unpremultiplied ARGB32.
        EXPECT_EQ(copy.format(), QImage::Format_ARGB32) << c.name;
        EXPECT_EQ(copy.pixel(0, 0), c.first) << c.name << std::hex << " got " << copy.pixel(0, 0);
        // The premultiplied source rounds the translucent pixel by one step at most.
        QRgb got = copy.pixel(1, 0);
        EXPECT_NEAR(qRed(got), qRed(c.second), 1) << c.name;
        EXPECT_NEAR(qGreen(got), qGreen(c.second), 1) << c.name;
        EXPECT_NEAR(qBlue(got), qBlue(c.second), 1) << c.name;
        EXPECT_EQ(qAlpha(got), qAlpha(c.second)) << c.name;
    }
}

// Draws the text centred in a 120×60 white picture, using whatever font makeFont returns for the
// family at size 24.
QImage renderText(const QString& text, const QString& family) {
    QImage img(120, 60, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(plat::makeFont(family, 24));
    p.setPen(Qt::black);
    plat::drawTextInRect(p, img.rect(), text, plat::TextAlign::center, plat::TextAlign::center);
    return img;
}

// Counts pixels darker than mid grey as a measure of ink.
int darkPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
    return n;
}

TEST(Drawing, ChineseTextRendersRealGlyphsEvenWithAMissingFamily) {
    // Two different characters drawing the same pixels would be "missing glyph" boxes.
    for (const QString& family : {QString("SimSun"), QString("Arial")}) {
        QImage zhong = renderText(QString::fromUtf8("中"), family);
        QImage wen = renderText(QString::fromUtf8("文"), family);
        // 30 dark pixels is the least ink that counts as a drawn character.
        EXPECT_GT(darkPixels(zhong), 30) << family.toStdString();
        EXPECT_NE(zhong, wen) << family.toStdString();
    }
}

TEST(Drawing, TextAlignmentPlacesTheTextInTheRectangle) {
    // Returns the mean x of the dark pixels in a 300-pixel-wide strip, or −1 when nothing was
    // drawn. Near, centre and far should put it at the left edge, at 150 ± 20 and at the right
    // edge.
    auto inkCentre = [](plat::TextAlign h) {
        QImage img(300, 40, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(plat::makeFont("DejaVu Sans", 12));
        plat::drawTextInRect(p, img.rect(), "ab", h, plat::TextAlign::center, false);
        // Painting ends here so that all drawing is in the picture before its pixels are read.
        p.end();
        long sum = 0, n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) sum += x, ++n;
        return n ? sum / n : -1;
    };
    EXPECT_LT(inkCentre(plat::TextAlign::near), 50);
    EXPECT_NEAR(inkCentre(plat::TextAlign::center), 150, 20);
    EXPECT_GT(inkCentre(plat::TextAlign::far), 250);
}

// Encodes the picture as PNG into memory, through a QBuffer over the byte array.
QByteArray pngOf(const QImage& img) {
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// This is the bitwise CRC-32 that PNG uses for chunk checks, folding in each byte low bit first.
// The mask 0u − (c & 1) is all ones when the low bit is set, so the polynomial is applied without
// a branch.
std::uint32_t crc32(const char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= static_cast<std::uint8_t>(p[i]);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A small valid PNG whose header claims another size, as a hostile file would.
QByteArray pngClaimingSize(std::uint32_t width, std::uint32_t height) {
    QByteArray png = pngOf(QImage(1, 1, QImage::Format_RGB32));
    auto putBig = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    putBig(16, width);  // IHDR data starts after signature (8), length (4), type (4)
    putBig(20, height);
    // The check covers the chunk type and its 13 data bytes: 17 bytes from offset 12. It is stored
    // right after them at 16 + 13 = 29, so that the claimed size is the only thing wrong with the
    // file.
    putBig(29, crc32(png.constData() + 12, 17));
    return png;
}

TEST(Image, PicturesLargerThanTheBoundAreRefusedBeforeDecoding) {
    std::string error;
    // 40000 × 40000 = 1.6e9 pixels, far over the default bound, while the file itself is only a
    // few dozen bytes.
    QByteArray huge = pngClaimingSize(40000, 40000);  // a few bytes claiming 1.6 gigapixels
    EXPECT_TRUE(plat::loadImageData(huge.data(), huge.size(), plat::defaultMaxImagePixels, &error).isNull());
    EXPECT_NE(error.find("too large"), std::string::npos) << error;

    QImage small(100, 100, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png = pngOf(small);
    // The bound is 9999 and the picture has 100 × 100 = 10000 pixels, so one pixel over is enough
    // to refuse it.
    EXPECT_TRUE(plat::loadImageData(png.data(), png.size(), 9999).isNull());
    QImage loaded = plat::loadImageData(png.data(), png.size());
    EXPECT_EQ(loaded.size(), QSize(100, 100));

    // The smallest GIF: phones send these too, and GIF decoding is a plugin.
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                                 '!', 0xF9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    EXPECT_EQ(plat::loadImageData(gif, sizeof gif).size(), QSize(1, 1));

    // The text starts the way a PNG does but is not one, and failing must also fill in the error
    // text.
    const char garbage[] = "\x89PNG not really a picture";
    EXPECT_TRUE(plat::loadImageData(garbage, sizeof garbage, plat::defaultMaxImagePixels, &error).isNull());
    EXPECT_FALSE(error.empty());
}

TEST(Image, OnePicturesBoundLeavesOtherDecodingAlone) {
    // A small bound (a watermark no larger than the screen) must not become
    // the limit of every other decode in the process: Qt's own loads and a
    // photo decoding on another thread meanwhile.
    QImage photo(1500, 1500, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    const QByteArray photoPng = pngOf(photo);
    QImage mark(64, 64, QImage::Format_RGB32);
    mark.fill(Qt::white);
    const QByteArray markPng = pngOf(mark);

    // The 1500 × 1500 = 2,250,000-pixel photo is refused under a bound of 1000. The 64 × 64 mark
    // loads with a bound of exactly 4096, so a picture equal to the bound is allowed. Qt's own
    // decoding of the refused photo must still work afterwards.
    EXPECT_TRUE(plat::loadImageData(photoPng.data(), photoPng.size(), 1000).isNull());
    EXPECT_EQ(plat::loadImageData(markPng.data(), markPng.size(), 64 * 64).size(), QSize(64, 64));
    EXPECT_EQ(QImage::fromData(photoPng).size(), QSize(1500, 1500));
}

TEST(Image, SavesByExtensionAndLoadsBack) {
    testsupport::TempDir dir;
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(QColor(0, 128, 255));
    // The extension picks the format in any letter case. JPEG is lossy, so blue is only checked to
    // within 8.
    for (const char* name : {"a.png", "b.jpg", "c.JPEG", "d.bmp"}) {
        ASSERT_TRUE(plat::saveImage(img, dir / name)) << name;
        QImage back = plat::loadImage(dir / name);
        EXPECT_EQ(back.size(), img.size()) << name;
        EXPECT_NEAR(qBlue(back.pixel(4, 4)), 255, 8) << name;
    }
    // An extension with no known format makes the save fail.
    EXPECT_FALSE(plat::saveImage(img, dir / "e.unknownformat"));
    EXPECT_TRUE(plat::loadImage(dir / "missing.png").isNull());
}

}  // namespace
