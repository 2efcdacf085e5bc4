// Draws the program's own pictures (tray icon, tray menu pictures, welcome
// screen icons, the settings window's tree and page icons, the pen overlay's
// close button) into PNG files named by their resource id. Run once by hand:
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

// Every picture starts as a square, non-premultiplied ARGB image filled transparent, so unpainted
// pixels stay see-through in the PNG.
QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QPen pen(const QColor& colour, qreal width)
{
    // Round caps and joins round the line ends and corners. drawPoint with this pen gives a round
    // dot of the pen's width, as the about and help pictures use.
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A screen with a stand: the program's sign.
void drawScreen(QPainter& p, int s, const QColor& colour, qreal width)
{
    // All coordinates are fractions of s, so one shape serves sizes 16, 20, 48 and 64. At s=64 the
    // outline spans (7.68,10.24) to (56.32,43.52), the stand runs from y 43.52 to 52.48, and the
    // foot from x 20.48 to 43.52 at y 53.76.
    p.setPen(pen(colour, width));
    // The screen is an outline only. This resets any brush the caller set before, and callers that
    // fill after it set their brush again.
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
    // A filled rounded square inset 2 pixels from each edge of the 64-pixel canvas forms the
    // background.
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    drawScreen(p, 64, kWhite, 4);
    p.setBrush(kWhite);
    // drawScreen left its pen and no brush, so both are set again for the disc. At (32,27) the
    // disc sits near the screen's middle, since the screen spans y 10.24 to 43.52.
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
    // A ring 13 across, centred on (8,8). The stem and the dot above it lie on x 8.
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
    // Drawing happens about the centre. Eight ticks from radius 5 to 7, each followed by a
    // 45-degree turn, add up to 360 degrees and leave the painter as it began.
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
    // Qt angles count sixteenths of a degree. The arc starts at 120 degrees and sweeps 300, ending
    // at 60, so a gap is left at the top where the vertical line passes.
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
    // Two diagonals of the square from 7 to 25 cross at (16,16), the canvas centre.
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
    // Two cubic segments form the hook, ending at y 20. The thicker dot at y 24.5 sits below it.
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
    // Three bars 8 pixels apart, centred on the middle one at y 16.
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
    // Alpha 220 for the rim and 200 for the disc lets the screen show faintly through. The disc is
    // 36 across, centred at (20,20), as is the cross from 13 to 27.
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

// The settings window's pictures: 16-pixel tree icons, 32-pixel page icons.

QImage treeRootIcon()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The filled square is drawn first. drawScreen then clears the brush and draws the outline
    // over it.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    drawScreen(p, 16, kWhite, 1.4);
    return image;
}

// A monitor with a signal arc: connection settings.
void drawConnection(QPainter& p, int s)
{
    // Widths scale with s: at 16 the screen line is 1.6 and the arcs about 1.33, at 32 they are
    // 3.2 and about 2.67. Both arc rectangles centre on (0.5s, 0.42s), so the two arcs are
    // concentric and sweep from 30 to 150 degrees above that centre.
    drawScreen(p, s, kDark, s / 10.0);
    p.setPen(pen(kBlue, s / 12.0));
    p.drawArc(QRectF(s * 0.34, s * 0.26, s * 0.32, s * 0.32), 30 * 16, 120 * 16);
    p.drawArc(QRectF(s * 0.42, s * 0.34, s * 0.16, s * 0.16), 30 * 16, 120 * 16);
}

QImage basicIcon()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawConnection(p, 16);
    return image;
}

QImage connectionPageIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawConnection(p, 32);
    return image;
}

// Three sliders: function settings.
void drawSliders(QPainter& p, int s)
{
    // Tracks lie at 0.25, 0.5 and 0.75 of s. At s=16 they fall at y 4, 8 and 12, with knobs at x
    // 4.8, 10.4 and 7.2, radius 1.76. The pen is set again on each pass because the knob switches
    // it off.
    const qreal knobs[] = {0.3, 0.65, 0.45};
    for (int i = 0; i < 3; ++i) {
        const qreal y = s * (0.25 + 0.25 * i);
        p.setPen(pen(kDark, s / 12.0));
        p.drawLine(QPointF(s * 0.12, y), QPointF(s * 0.88, y));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(s * knobs[i], y), s * 0.11, s * 0.11);
    }
}

QImage functionIcon()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawSliders(p, 16);
    return image;
}

// An arrow cursor: the cursor themes.
void drawArrowCursor(QPainter& p, int s, const QColor& fill)
{
    // A closed seven-point outline with its tip at (0.25s, 0.1s). The caller's colour fills it,
    // and the outline width is s/16.
    QPainterPath arrow;
    arrow.moveTo(s * 0.25, s * 0.1);
    arrow.lineTo(s * 0.25, s * 0.82);
    arrow.lineTo(s * 0.42, s * 0.66);
    arrow.lineTo(s * 0.56, s * 0.92);
    arrow.lineTo(s * 0.66, s * 0.87);
    arrow.lineTo(s * 0.53, s * 0.61);
    arrow.lineTo(s * 0.76, s * 0.61);
    arrow.closeSubpath();
    p.setPen(pen(kDark, s / 16.0));
    p.setBrush(fill);
    p.drawPath(arrow);
}

QImage auxiliaryIcon()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawArrowCursor(p, 16, kWhite);
    return image;
}

// A video camera with a red record dot: recording.
void drawCamera(QPainter& p, int s)
{
    // The body's right edge is x 0.66s. The lens path is left open, and its missing side lies on
    // that edge. The dot at (0.37s, 0.51s) is the body's centre.
    p.setPen(pen(kDark, s / 12.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.28, s * 0.58, s * 0.46), s * 0.08, s * 0.08);
    QPainterPath lens;
    lens.moveTo(s * 0.66, s * 0.44);
    lens.lineTo(s * 0.92, s * 0.3);
    lens.lineTo(s * 0.92, s * 0.72);
    lens.lineTo(s * 0.66, s * 0.58);
    p.drawPath(lens);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd1, 0x3b, 0x3b));
    p.drawEllipse(QPointF(s * 0.37, s * 0.51), s * 0.1, s * 0.1);
}

QImage recordIcon()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawCamera(p, 16);
    return image;
}

QImage recordParametersIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawCamera(p, 32);
    return image;
}

// The tree's "about" item: the tray menu's about picture.
QImage aboutTreeIcon()
{
    // The same picture is saved again under another id.
    return aboutPicture();
}

// A pen stroke: the pen width and stream quality group.
QImage parametersIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is drawn first, so the pencil lies over its end.
    p.setPen(pen(kBlue, 3));
    QPainterPath stroke;
    stroke.moveTo(4, 26);
    stroke.cubicTo(10, 18, 14, 28, 20, 20);
    p.drawPath(stroke);
    // In the rotated frame, the pencil body runs from -10 to 6 along its axis, and two lines meet
    // at its point (0,10).
    p.translate(22, 10);
    p.rotate(45);
    p.setPen(pen(kDark, 2));
    p.setBrush(kWhite);
    p.drawRect(QRectF(-3, -10, 6, 16));
    p.drawLine(QPointF(-3, 6), QPointF(0, 10));
    p.drawLine(QPointF(3, 6), QPointF(0, 10));
    return image;
}

// A folder: the document folder and the record folder.
void drawFolder(QPainter& p, int s, const QColor& fill)
{
    QPainterPath folder;
    // The step from 0.38s to 0.46s raises a tab on the upper left.
    folder.moveTo(s * 0.08, s * 0.24);
    folder.lineTo(s * 0.38, s * 0.24);
    folder.lineTo(s * 0.46, s * 0.34);
    folder.lineTo(s * 0.92, s * 0.34);
    folder.lineTo(s * 0.92, s * 0.8);
    folder.lineTo(s * 0.08, s * 0.8);
    folder.closeSubpath();
    p.setPen(pen(kDark, s / 16.0));
    p.setBrush(fill);
    p.drawPath(folder);
}

QImage folderIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawFolder(p, 32, QColor(0xf2, 0xc9, 0x4c));
    return image;
}

QImage recordFolderIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawFolder(p, 32, QColor(0xf2, 0xc9, 0x4c));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd1, 0x3b, 0x3b));
    // The folder's body spans y 10.88 to 25.6 at s=32, so the disc at y 18 sits near its middle.
    p.drawEllipse(QPointF(16, 18), 4.5, 4.5);
    return image;
}

// A power sign: starting with the session.
QImage startIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kBlue, 3));
    // This is the exit picture's arc, larger. The circle is centred at (16,17) with radius 10, and
    // the line passes through the top gap.
    p.drawArc(QRectF(6, 7, 20, 20), 120 * 16, 300 * 16);
    p.drawLine(QPointF(16, 4), QPointF(16, 15));
    return image;
}

QImage cursorPageIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The disc is drawn first. The arrow's tip at (8,3.2) for s=32 lies over part of it.
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    p.drawEllipse(QPointF(10, 6), 4, 4);
    drawArrowCursor(p, 32, kBlue);
    return image;
}

// A board on its stand: the drawing board group.
QImage boardIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kDark, 2));
    p.setBrush(QColor(0x2d, 0x45, 0x43));
    // The filled board comes first, then two legs from its lower edge, then a light zigzag across
    // it.
    p.drawRect(QRectF(4, 4, 24, 17));
    p.drawLine(QPointF(10, 21), QPointF(7, 29));
    p.drawLine(QPointF(22, 21), QPointF(25, 29));
    p.setPen(pen(kWhite, 1.5));
    p.drawLine(QPointF(8, 15), QPointF(14, 9));
    p.drawLine(QPointF(14, 9), QPointF(19, 14));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    // A QGuiApplication exists before any painting. With the offscreen platform it needs no
    // display.
    QGuiApplication app(argc, argv);
    // The folder must already exist, or the first save fails.
    const QString folder = argc > 1 ? argv[1] : ".";
    // Keyed by id, so files are written in ascending id order whatever the listing order. If an id
    // were listed twice, the map would keep only its first entry.
    const std::map<int, std::function<QImage()>> pictures = {
        {128, appIcon},   {134, aboutPicture}, {135, exitPicture}, {136, settingsPicture},
        {168, overlayCloseButton},
        {173, closeIcon}, {174, deviceIcon},   {175, helpIcon},    {176, titleIcon},
        {177, menuIcon},
        {137, treeRootIcon}, {138, basicIcon},  {139, functionIcon},      {140, recordIcon},
        {142, aboutTreeIcon}, {143, auxiliaryIcon}, {145, connectionPageIcon}, {148, folderIcon},
        {149, startIcon},    {152, cursorPageIcon}, {155, recordParametersIcon}, {156, recordFolderIcon},
        {160, parametersIcon}, {170, boardIcon},
    };
    for (const auto& [id, draw] : pictures) {
        // Each picture is drawn fresh and saved as "<folder>/<id>.png", for example
        // "../png/128.png". Qt picks the format from the suffix. The first failed save ends with
        // 1, leaving earlier files written and later ones not.
        if (!draw().save(folder + "/" + QString::number(id) + ".png"))
            return 1;
    }
    // Returns 0 only when every picture was saved.
    return 0;
}
