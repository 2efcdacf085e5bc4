// Draws the program's own pictures (tray icon, tray menu pictures, welcome
// screen icons, the pen overlay's close button) into PNG files named by their
// resource id. Run once by hand:
//   g++ -std=c++20 -fPIC DrawPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw ../png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace {

const QColor kBlue(0x4c, 0x81, 0xd1);
const QColor kWhite(Qt::white);
const QColor kDark(0x3a, 0x3f, 0x47);

QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QPen pen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A screen with a stand: the program's sign.
void drawScreen(QPainter& p, int s, const QColor& colour, qreal width)
{
    p.setPen(pen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.16, s * 0.76, s * 0.52), s * 0.06, s * 0.06);
    p.drawLine(QPointF(s * 0.5, s * 0.68), QPointF(s * 0.5, s * 0.82));
    p.drawLine(QPointF(s * 0.32, s * 0.84), QPointF(s * 0.68, s * 0.84));
}

QImage appIcon()
{
    QImage image = canvas(64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    drawScreen(p, 64, kWhite, 4);
    p.setBrush(kWhite);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 27), 6, 6);
    return image;
}

QImage aboutPicture()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kBlue, 1.5));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
    p.setPen(pen(kBlue, 2));
    p.drawPoint(QPointF(8, 4.5));
    return image;
}

QImage settingsPicture()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(8, 8);
    p.setPen(pen(kDark, 2));
    for (int i = 0; i < 8; ++i) {
        p.drawLine(QPointF(0, -5), QPointF(0, -7));
        p.rotate(45);
    }
    p.setPen(pen(kDark, 1.6));
    p.drawEllipse(QPointF(0, 0), 4.2, 4.2);
    return image;
}

QImage exitPicture()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(QColor(0xd1, 0x3b, 0x3b), 1.6));
    p.drawArc(QRectF(2.5, 3, 11, 11), 120 * 16, 300 * 16);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 7.5));
    return image;
}

QImage closeIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kWhite, 3));
    p.drawLine(QPointF(7, 7), QPointF(25, 25));
    p.drawLine(QPointF(25, 7), QPointF(7, 25));
    return image;
}

QImage helpIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kWhite, 2.5));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QPainterPath hook;
    hook.moveTo(11, 12);
    hook.cubicTo(11, 6, 21, 6, 21, 12);
    hook.cubicTo(21, 16, 16, 16, 16, 20);
    p.drawPath(hook);
    p.setPen(pen(kWhite, 3.2));
    p.drawPoint(QPointF(16, 24.5));
    return image;
}

QImage menuIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kWhite, 3));
    for (int y : {8, 16, 24})
        p.drawLine(QPointF(5, y), QPointF(27, y));
    return image;
}

QImage titleIcon()
{
    QImage image = canvas(48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawScreen(p, 48, kWhite, 3.5);
    return image;
}

// The pen overlay's close button: it lies over whatever the screen shows, so
// a dark disc with a light rim keeps the cross readable on light and dark.
QImage overlayCloseButton()
{
    QImage image = canvas(40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(QColor(255, 255, 255, 220), 2));
    p.setBrush(QColor(0x20, 0x22, 0x26, 200));
    p.drawEllipse(QRectF(2, 2, 36, 36));
    p.setPen(pen(kWhite, 3.5));
    p.drawLine(QPointF(13, 13), QPointF(27, 27));
    p.drawLine(QPointF(27, 13), QPointF(13, 27));
    return image;
}

QImage deviceIcon()
{
    QImage image = canvas(20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawScreen(p, 20, kDark, 1.6);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? argv[1] : ".";
    const std::map<int, std::function<QImage()>> pictures = {
        {128, appIcon},   {134, aboutPicture}, {135, exitPicture}, {136, settingsPicture},
        {168, overlayCloseButton},
        {173, closeIcon}, {174, deviceIcon},   {175, helpIcon},    {176, titleIcon},
        {177, menuIcon},
    };
    for (const auto& [id, draw] : pictures) {
        if (!draw().save(folder + "/" + QString::number(id) + ".png"))
            return 1;
    }
    return 0;
}
