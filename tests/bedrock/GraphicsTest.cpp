// The Qt helpers: the off-screen canvas lands on its target, images save by
// extension, colour references turn into opaque colours, embedded pictures
// load by number.
#include "bedrock/BedrockGraphics.h"

#include <QGuiApplication>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Creates one QGuiApplication per process on the offscreen platform, shared by every test here. It
// is never deleted, and its argc and argv are static so they outlive it.
struct GuiApp {
    GuiApp()
    {
        if (!QGuiApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "bedrock_tests";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
    }
};
}  // namespace

TEST(Graphics, MemDcCopiesOntoItsTarget)
{
    GuiApp app;
    QImage screen(40, 30, QImage::Format_ARGB32);
    screen.fill(Qt::white);
    {
        QPainter target(&screen);
        {
            // Drawing goes to a 20×10 off-screen canvas. Destroying the MemDC copies it onto the
            // target at the origin, which is why (5,5) is still white here.
            bedrock::MemDC mem(&target, 20, 10);
            ASSERT_NE(mem.getDC(), nullptr);
            mem.getDC()->fillRect(0, 0, 20, 10, Qt::red);
            EXPECT_EQ(screen.pixelColor(5, 5), QColor(Qt::white));  // nothing before destruction
        }
        bedrock::MemDC later;
        EXPECT_EQ(later.getDC(), nullptr);
        later.bitBlt(&target, 0, 0);  // nothing to copy, no crash
        ASSERT_TRUE(later.create(&target, 5, 5));
        later.getDC()->fillRect(0, 0, 5, 5, Qt::blue);
        // The 5×5 canvas is copied at (30,20) and covers x 30–34: (32,22) turns blue and (36,22)
        // stays white.
        later.bitBlt(&target, 30, 20);
    }
    EXPECT_EQ(screen.pixelColor(5, 5), QColor(Qt::red));
    // (25,5) lies past the 20-pixel width of the first canvas, so it stays white.
    EXPECT_EQ(screen.pixelColor(25, 5), QColor(Qt::white));
    EXPECT_EQ(screen.pixelColor(32, 22), QColor(Qt::blue));
    EXPECT_EQ(screen.pixelColor(36, 22), QColor(Qt::white));
}

TEST(Graphics, SaveByExtensionColoursAndShapes)
{
    GuiApp app;
    const fs::path dir = fs::temp_directory_path() / ("gfx-" + std::to_string(getpid()));
    fs::create_directories(dir);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    for (const char* name : {"a.png", "a.jpg", "a.bmp"}) {
        EXPECT_TRUE(bedrock::saveImage(image, (dir / name).string())) << name;
        EXPECT_FALSE(QImage(QString::fromStdString((dir / name).string())).isNull()) << name;
    }
    // Only the PNG is checked for the exact colour, because JPEG is lossy.
    EXPECT_EQ(QImage(QString::fromStdString((dir / "a.png").string())).pixelColor(3, 3), QColor(10, 20, 30));
    EXPECT_TRUE(bedrock::saveBitmap(QPixmap::fromImage(image), (dir / "b.png").string()));
    // A null image and a folder that does not exist both make saveImage return false.
    EXPECT_FALSE(bedrock::saveImage(QImage(), (dir / "empty.png").string()));
    EXPECT_FALSE(bedrock::saveImage(image, (dir / "missing" / "x.png").string()));
    fs::remove_all(dir);

    EXPECT_EQ(bedrock::rgb2color(4408621), QColor(0x2D, 0x45, 0x43, 255));  // red in the low byte
    EXPECT_EQ(bedrock::rgb2color(0xFF0000FFu), QColor(0xFF, 0, 0, 255));    // high byte ignored

    // With radius 10, (1,1) falls outside the corner arc. (10,1) is where the arc meets the
    // straight top edge, so it lies inside.
    auto path = bedrock::roundRect(QRectF(0, 0, 100, 50), 10);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->contains(QPointF(50, 25)));
    EXPECT_FALSE(path->contains(QPointF(1, 1)));  // the corner is cut off
    EXPECT_TRUE(path->contains(QPointF(10, 1)));

    auto picture = bedrock::loadImageFromRes("", 134, "PNG");
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->isNull());
    // An unknown number, or a named source instead of the empty one, gives null.
    EXPECT_EQ(bedrock::loadImageFromRes("", 999999), nullptr);
    EXPECT_EQ(bedrock::loadImageFromRes("inkboard", 134), nullptr);
}
