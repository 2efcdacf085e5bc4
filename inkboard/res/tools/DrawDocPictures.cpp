// Draws the pictures of the whiteboard's file menu and text pane (the file
// menu's callout panel and icons, the text pane's bold, italic and alignment
// buttons) into PNG files named by their resource id. Run once by hand:
//   g++ -std=c++20 -fPIC DrawDocPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw-docs
//   QT_QPA_PLATFORM=offscreen ./draw-docs ../png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

const QColor kInk(0x44, 0x4b, 0x55);
const QColor kBlue(0x10, 0x86, 0xff);
const QColor kRed(0xe8, 0x4a, 0x4a);
const QColor kGreen(0x2e, 0xa0, 0x5a);
const QColor kWhite(Qt::white);
const QColor kEdge(0xd0, 0xd6, 0xde);

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QPen pen(const QColor& colour, qreal width) { return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A 24 x 24 icon: the drawing gets an anti-aliased painter with the ink pen.
QImage icon(const std::function<void(QPainter&)>& draw)
{
    QImage image = canvas(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kInk, 1.8));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return image;
}

QPainterPath polygonPath(std::initializer_list<QPointF> points, bool closed = true)
{
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    if (closed) path.closeSubpath();
    return path;
}

// The file menu's panel: 164 x 283, a pointer 16 high at the bottom middle.
QImage menuPanel()
{
    QImage image = canvas(164, 283);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(1, 1, 162, 266), 12, 12);
    panel = panel.united(polygonPath({{66, 266}, {82, 282}, {98, 266}}));
    p.setPen(QPen(kEdge, 2));
    p.setBrush(kWhite);
    p.drawPath(panel);
    return image;
}

// A sheet with a folded corner, the base of the insert and export icons.
void sheet(QPainter& p)
{
    p.setBrush(kWhite);
    p.drawPath(polygonPath({{5, 2}, {15, 2}, {20, 7}, {20, 22}, {5, 22}}));
    p.drawPath(polygonPath({{15, 2}, {15, 7}, {20, 7}}, false));
}

QImage insertFileIcon()
{
    return icon([](QPainter& p) {
        sheet(p);
        p.setPen(pen(kGreen, 2.2));
        p.drawLine(QPointF(12.5, 10), QPointF(12.5, 19));
        p.drawLine(QPointF(8, 14.5), QPointF(17, 14.5));
    });
}

QImage openIcon()
{
    return icon([](QPainter& p) {
        p.setBrush(QColor(0xf6, 0xc4, 0x5a));
        p.drawPath(polygonPath({{2, 5}, {9, 5}, {11, 7}, {20, 7}, {20, 20}, {2, 20}}));
        p.setBrush(QColor(0xfb, 0xdc, 0x8e));
        p.drawPath(polygonPath({{5, 11}, {23, 11}, {20, 20}, {2, 20}}));
    });
}

QImage saveIcon()
{
    return icon([](QPainter& p) {
        p.setBrush(kBlue);
        p.drawPath(polygonPath({{3, 3}, {18, 3}, {21, 6}, {21, 21}, {3, 21}}));
        p.setBrush(kWhite);
        p.drawRect(QRectF(7, 3, 9, 6));
        p.drawRect(QRectF(6, 13, 12, 8));
    });
}

QImage exportPdfIcon()
{
    return icon([](QPainter& p) {
        sheet(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(1, 11, 17, 9), 2, 2);
        QFont font("DejaVu Sans");
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kWhite);
        p.drawText(QRectF(1, 11, 17, 9), Qt::AlignCenter, "PDF");
    });
}

QImage exitIcon()
{
    return icon([](QPainter& p) {
        p.drawPath(polygonPath({{14, 7}, {14, 3}, {3, 3}, {3, 21}, {14, 21}, {14, 17}}, false));
        p.setPen(pen(kRed, 2.2));
        p.drawLine(QPointF(9, 12), QPointF(21, 12));
        p.drawPath(polygonPath({{17, 8}, {21, 12}, {17, 16}}, false));
    });
}

QImage letterIcon(bool italic)
{
    return icon([italic](QPainter& p) {
        QFont font("DejaVu Serif");
        font.setPixelSize(20);
        font.setBold(!italic);
        font.setItalic(italic);
        p.setFont(font);
        p.setPen(kInk);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, italic ? "I" : "B");
    });
}

// Text lines set left (0), centred (1) or right (2).
QImage alignIcon(int alignment)
{
    return icon([alignment](QPainter& p) {
        const qreal widths[] = {18, 12, 18, 12};
        for (int i = 0; i < 4; ++i) {
            const qreal w = widths[i];
            const qreal left = alignment == 0 ? 3 : alignment == 1 ? 12 - w / 2 : 21 - w;
            const qreal y = 5 + i * 4.7;
            p.drawLine(QPointF(left, y), QPointF(left + w, y));
        }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const std::map<int, std::function<QImage()>> pictures = {
        // file menu
        {2089, menuPanel},
        {2062, insertFileIcon},
        {2053, openIcon},
        {2054, saveIcon},
        {2052, exportPdfIcon},
        {2051, exitIcon},
        // text pane
        {2090, [] { return letterIcon(false); }},
        {2091, [] { return letterIcon(true); }},
        {2069, [] { return alignIcon(0); }},
        {2067, [] { return alignIcon(1); }},
        {2070, [] { return alignIcon(2); }},
    };
    int failures = 0;
    for (const auto& [id, draw] : pictures) {
        const QString path = folder + "/" + QString::number(id) + ".png";
        if (!draw().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
