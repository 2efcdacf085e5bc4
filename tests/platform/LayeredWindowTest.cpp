// The layered window keeps what was pushed and paints it with its constant alpha.
#include <gtest/gtest.h>

#include <QPainter>

#include "QtTestApp.h"
#include "platform/LayeredWindow.h"

namespace {

// Builds straight (unpremultiplied) ARGB32 in a single colour, so the window's own conversion can
// be seen.
QImage straightImage(int w, int h, QRgb fill) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

TEST(LayeredWindow, KeepsThePushedPicturePremultipliedAndTakesItsPlaceAndSize) {
    plat::LayeredWindow w(nullptr, Qt::WindowStaysOnTopHint);
    w.pushImage(straightImage(40, 30, qRgba(255, 0, 0, 128)), QPoint(15, 25), 300);

    EXPECT_EQ(w.pushedImage().format(), QImage::Format_ARGB32_Premultiplied);
    // Premultiplying red 255 at alpha 128 gives 255 × 128 / 255 = 128.
    EXPECT_EQ(w.pushedImage().pixel(3, 3), qRgba(128, 0, 0, 128));
    EXPECT_EQ(w.pushedAlpha(), 255);  // held to 0..255
    EXPECT_EQ(w.geometry(), QRect(15, 25, 40, 30));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));

    // Without a position, the window keeps its place and takes the new picture's size.
    w.pushImage(straightImage(20, 10, qRgba(0, 0, 255, 255)), 254);
    EXPECT_EQ(w.size(), QSize(20, 10));
    EXPECT_EQ(w.pos(), QPoint(15, 25));
    EXPECT_EQ(w.pushedAlpha(), 254);
}

// The constant alpha multiplies each pixel's own alpha. The clear corner stays at 0, and opaque
// pixels come out near 128 with their colour unchanged once unpremultiplied.
TEST(LayeredWindow, PaintsThePictureWithTheConstantAlphaOverItsOwn) {
    plat::LayeredWindow w;
    QImage img = straightImage(8, 8, qRgba(0, 0, 255, 255));
    img.setPixel(0, 0, qRgba(0, 0, 0, 0));
    w.pushImage(img, QPoint(0, 0), 128);

    QImage shown(8, 8, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    w.render(&shown);

    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_NEAR(qAlpha(shown.pixel(4, 4)), 128, 1);
    EXPECT_EQ(qBlue(qUnpremultiply(shown.pixel(4, 4))), 255);
}

}  // namespace
