// What the board's picture-drawing tools share: the palette, a transparent
// canvas, round pens, polygons, the callout panels the panes sit on, and the
// main loop that writes each picture as <id>.png into a folder.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>

namespace picturekit {

const QColor kInk(0x44, 0x4b, 0x55);
const QColor kBlue(0x10, 0x86, 0xff);
const QColor kRed(0xe8, 0x4a, 0x4a);
const QColor kGreen(0x2e, 0xa0, 0x5a);
const QColor kWhite(Qt::white);
const QColor kEdge(0xd0, 0xd6, 0xde);

inline QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

inline QPen pen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A square button picture: the drawing gets an anti-aliased painter with the
// ink pen of the given width and no brush.
inline QImage inkedSquare(int size, qreal penWidth, const std::function<void(QPainter&)>& draw)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kInk, penWidth));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return image;
}

inline QPainterPath polygonPath(std::initializer_list<QPointF> points, bool closed = true)
{
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    if (closed) path.closeSubpath();
    return path;
}

// A white rounded panel whose rectangle (1, 1, w - 2, bodyHeight) has a tip
// 32 wide pointing down from the middle of its bottom side.
inline QImage calloutPanel(int w, int h, qreal bodyHeight, qreal radius, qreal tipDepth)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal middle = w / 2;
    QPainterPath panel;
    panel.addRoundedRect(QRectF(1, 1, w - 2, bodyHeight), radius, radius);
    panel = panel.united(
        polygonPath({{middle - 16, bodyHeight}, {middle, bodyHeight + tipDepth}, {middle + 16, bodyHeight}}));
    p.setPen(QPen(kEdge, 2));
    p.setBrush(kWhite);
    p.drawPath(panel);
    return image;
}

// Writes every picture as <id>.png into the folder named by the first
// argument (the current one without); 1 when one could not be written.
inline int writePictures(int argc, char** argv, const std::map<int, std::function<QImage()>>& pictures)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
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

}  // namespace picturekit
