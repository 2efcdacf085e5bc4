// Draws the whiteboard's own pictures that the item model uses (the rotate
// handle's icon, the stamp pen's ten stamps, the texture pen's six tiles)
// into PNG files named by their resource id. Run once by hand:
//   g++ -std=c++20 -fPIC DrawBoardPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw ../png
#include <cmath>

#include "PictureKit.h"

namespace {

using namespace picturekit;

// Every picture in this tool paints through this, so all of them are antialiased.
struct Painter : QPainter {
    explicit Painter(QImage* image) : QPainter(image) { setRenderHint(QPainter::Antialiasing); }
};

// Places 2 × points vertices, alternating outer and inner radius, starting straight up at −π/2.
// For points 5 each step is 36°, so vertex 0 is the top tip and vertex 1 is an inner corner 36°
// clockwise from it.
QPainterPath starPath(QPointF c, qreal outer, qreal inner, int points)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const qreal a = M_PI * i / points - M_PI / 2;
        const qreal r = i % 2 ? inner : outer;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        // Only the first vertex starts the path; each later one adds an edge from the previous
        // vertex.
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// A circular arrow, white on the handle's blue disc.
QImage rotateIcon()
{
    QImage image = canvas(24, 24);
    Painter p(&image);
    p.setPen(pen(Qt::white, 2.2));
    // Qt measures arc angles in sixteenths of a degree. The arc starts at 100° and sweeps 270°
    // counter-clockwise to 10°, leaving the upper-right quarter open.
    p.drawArc(QRectF(5, 5, 14, 14), 100 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The arc starts near (10.8, 5.1), radius 7 about (12, 12), and this triangle sits on that
    // start, pointing right into the open quarter.
    p.drawPolygon(QPolygonF({QPointF(10.5, 2), QPointF(15.5, 5.2), QPointF(10.5, 8.6)}));
    return image;
}

QImage stampStar()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(pen(QColor(0xc8, 0x8a, 0x00), 1.5));
    p.setBrush(QColor(0xff, 0xc8, 0x1e));
    // An outer radius of 18 about y 21 puts the top tip at y 3, inside the 40 px square.
    p.drawPath(starPath({20, 21}, 18, 7.5, 5));
    return image;
}

QImage stampHeart()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    QPainterPath heart;
    // Two cubics run from the bottom point (20, 35) up to the dip at (20, 12) and back, one lobe
    // each.
    heart.moveTo(20, 35);
    heart.cubicTo(2, 22, 4, 4, 20, 12);
    heart.cubicTo(36, 4, 38, 22, 20, 35);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0x32, 0x4a));
    p.drawPath(heart);
    return image;
}

QImage stampFlower()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0x7a, 0xb8));
    // Six petals 60° apart, each centred 10 px from the middle with radius 7.5. They are drawn
    // before the yellow centre so its disc covers their inner ends.
    for (int i = 0; i < 6; ++i) {
        const qreal a = M_PI * i / 3;
        p.drawEllipse(QPointF(20 + 10 * std::cos(a), 20 + 10 * std::sin(a)), 7.5, 7.5);
    }
    p.setBrush(QColor(0xff, 0xd3, 0x3c));
    p.drawEllipse(QPointF(20, 20), 6, 6);
    return image;
}

QImage stampSmiley()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(pen(QColor(0xc8, 0x8a, 0x00), 1.5));
    p.setBrush(QColor(0xff, 0xd8, 0x3c));
    p.drawEllipse(QPointF(20, 20), 17, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x32, 0x10));
    p.drawEllipse(QPointF(14, 16), 2.5, 3.2);
    p.drawEllipse(QPointF(26, 16), 2.5, 3.2);
    p.setPen(pen(QColor(0x4a, 0x32, 0x10), 2.2));
    // The mouth arc runs from 200° to 340°, so only the lower part of the ellipse is drawn.
    p.drawArc(QRectF(11, 13, 18, 15), 200 * 16, 140 * 16);
    return image;
}

QImage stampCheck()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(pen(QColor(0x2e, 0xa0, 0x44), 6));
    p.drawPolyline(QPolygonF({QPointF(7, 21), QPointF(16, 30), QPointF(33, 10)}));
    return image;
}

QImage stampSun()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(pen(QColor(0xff, 0x8c, 0x1a), 2.5));
    // Eight rays 45° apart run from radius 12 to 18. The disc drawn after has radius 9, which
    // leaves a 3 px gap before each ray.
    for (int i = 0; i < 8; ++i) {
        const qreal a = M_PI * i / 4;
        p.drawLine(QPointF(20 + 12 * std::cos(a), 20 + 12 * std::sin(a)),
                   QPointF(20 + 18 * std::cos(a), 20 + 18 * std::sin(a)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xa6, 0x1e));
    p.drawEllipse(QPointF(20, 20), 9, 9);
    return image;
}

QImage stampNote()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    const QColor blue(0x2f, 0x6f, 0xd6);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawEllipse(QPointF(12, 30), 6, 4.5);
    p.drawEllipse(QPointF(29, 26), 6, 4.5);
    p.setPen(pen(blue, 2.5));
    p.drawLine(QPointF(17.5, 30), QPointF(17.5, 8));
    p.drawLine(QPointF(34.5, 26), QPointF(34.5, 5));
    p.setPen(pen(blue, 4));
    p.drawLine(QPointF(17.5, 8), QPointF(34.5, 5));
    return image;
}

QImage stampSnowflake()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(pen(QColor(0x4a, 0xb4, 0xe8), 2.2));
    // Drawing is done about the centre. Each pass draws one arm pointing up, then turns the
    // painter 60°; the turns add up, so six passes go all the way round.
    p.translate(20, 20);
    for (int i = 0; i < 6; ++i) {
        p.drawLine(QPointF(0, 0), QPointF(0, -17));
        p.drawLine(QPointF(0, -10), QPointF(-5, -14));
        p.drawLine(QPointF(0, -10), QPointF(5, -14));
        p.rotate(60);
    }
    return image;
}

QImage stampLeaf()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    QPainterPath leaf;
    leaf.moveTo(6, 34);
    leaf.cubicTo(4, 12, 20, 4, 35, 5);
    leaf.cubicTo(36, 22, 26, 36, 6, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4c, 0xaf, 0x50));
    p.drawPath(leaf);
    p.setPen(pen(QColor(0x2e, 0x7d, 0x32), 1.6));
    p.drawLine(QPointF(6, 34), QPointF(30, 10));
    return image;
}

QImage stampBalloon()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(pen(QColor(0x60, 0x60, 0x60), 1.2));
    p.drawLine(QPointF(20, 29), QPointF(22, 39));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9c, 0x4d, 0xcc));
    p.drawEllipse(QRectF(8, 2, 24, 28));
    p.drawPolygon(QPolygonF({QPointF(18, 29), QPointF(22, 29), QPointF(20, 32)}));
    // Alpha 110 of 255 gives a see-through white highlight over the purple.
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QRectF(13, 7, 6, 9));
    return image;
}

// Texture tiles: each repeats seamlessly along a stroke.
QImage tile(const std::function<void(QPainter&)>& draw)
{
    // Starts fully transparent, so anything the draw function leaves unpainted stays clear.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    Painter p(&image);
    draw(p);
    return image;
}

QImage textureBricks()
{
    return tile([](QPainter& p) {
        p.fillRect(QRect(0, 0, 32, 32), QColor(0xd8, 0xd0, 0xc8));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xb5, 0x4a, 0x2f));
        for (int row = 0; row < 4; ++row) {
            // Bricks are 16 px apart, and odd rows start 8 px left. Their last brick (25 to 39) is
            // cut at 32, and the first (−7 to 7) is cut at 0. The 7 px left at each edge meet as
            // one 14 px brick when tiles join.
            const int shift = row % 2 ? -8 : 0;
            for (int x = shift; x < 32; x += 16) p.drawRect(QRect(x + 1, row * 8 + 1, 14, 6));
        }
    });
}

QImage textureDots()
{
    return tile([](QPainter& p) {
        p.fillRect(QRect(0, 0, 32, 32), QColor(0x1e, 0x88, 0xe5));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Dot rows lie at y 4, 12, 20 and 28. Rows 12 and 28 (y / 8 odd) start at x 8 instead of
        // 4, offsetting them half a step.
        for (int y = 4; y < 32; y += 8)
            for (int x = (y / 8) % 2 ? 8 : 4; x < 32; x += 8) p.drawEllipse(QPointF(x, y), 2.2, 2.2);
    });
}

QImage textureRainbow()
{
    return tile([](QPainter& p) {
        // The first two colours appear again at the end so that eight 4 px bands fill all 32 rows.
        const QColor bands[] = {QColor(0xe5, 0x39, 0x35), QColor(0xfb, 0x8c, 0x00), QColor(0xfd, 0xd8, 0x35),
                                QColor(0x43, 0xa0, 0x47), QColor(0x1e, 0x88, 0xe5), QColor(0x8e, 0x24, 0xaa),
                                QColor(0xe5, 0x39, 0x35), QColor(0xfb, 0x8c, 0x00)};
        for (int i = 0; i < 8; ++i) p.fillRect(QRect(0, i * 4, 32, 4), bands[i]);
    });
}

QImage textureWood()
{
    return tile([](QPainter& p) {
        p.fillRect(QRect(0, 0, 32, 32), QColor(0xc2, 0x8e, 0x5a));
        p.setPen(pen(QColor(0x8d, 0x5b, 0x2e), 1.4));
        for (int y = 3; y < 32; y += 7) {
            QPainterPath grain;
            grain.moveTo(0, y);
            // Each grain line starts and ends at the same y on x 0 and x 32, so it meets the same
            // line in the next tile. Lines sit at y 3, 10, 17, 24 and 31.
            grain.cubicTo(10, y - 3, 22, y + 3, 32, y);
            p.drawPath(grain);
        }
    });
}

QImage textureChecker()
{
    return tile([](QPainter& p) {
        // The parity of (x + y) / 8 alternates the squares. Four 8 px squares per side is an even
        // count, so the colours still alternate across tile edges.
        for (int y = 0; y < 32; y += 8)
            for (int x = 0; x < 32; x += 8)
                p.fillRect(QRect(x, y, 8, 8), ((x + y) / 8) % 2 ? QColor(0x21, 0x21, 0x21) : QColor(0xfa, 0xfa, 0xfa));
    });
}

QImage textureWaves()
{
    return tile([](QPainter& p) {
        p.fillRect(QRect(0, 0, 32, 32), QColor(0xb3, 0xe5, 0xfc));
        p.setPen(pen(QColor(0x02, 0x77, 0xbd), 2));
        for (int y = 4; y < 32; y += 8) {
            QPainterPath wave;
            wave.moveTo(0, y);
            // Each wave rises over the first 16 px and falls over the next 16, ending at its
            // starting y so it joins the next tile.
            wave.cubicTo(8, y - 4, 8, y - 4, 16, y);
            wave.cubicTo(24, y + 4, 24, y + 4, 32, y);
            p.drawPath(wave);
        }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // Each pair gives writePictures a resource id and the function that draws that picture.
    return writePictures(argc, argv, {
        {2019, rotateIcon},     {2030, stampStar},      {2025, stampHeart},    {2029, stampFlower},
        {2034, stampSmiley},    {2033, stampCheck},     {2032, stampSun},      {2028, stampNote},
        {2026, stampSnowflake}, {2027, stampLeaf},      {2031, stampBalloon},  {2056, textureBricks},
        {2057, textureDots},    {2058, textureRainbow}, {2059, textureWood},   {2060, textureChecker},
        {2061, textureWaves},
    });
}
