// Draws the pictures of the whiteboard's file menu and text pane (the file
// menu's callout panel and icons, the text pane's bold, italic and alignment
// buttons) into PNG files named by their resource id. Run once by hand:
//   g++ -std=c++20 -fPIC DrawDocPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw-docs
//   QT_QPA_PLATFORM=offscreen ./draw-docs ../png
#include "PictureKit.h"

namespace {

using namespace picturekit;

// A 24 x 24 icon drawn with the ink pen.
QImage icon(const std::function<void(QPainter&)>& draw) { return inkedSquare(24, 1.8, draw); }

// The file menu's panel: 164 x 283, a pointer 16 high at the bottom middle.
QImage menuPanel() { return calloutPanel(164, 283, 266, 12, 16); }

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
    return writePictures(argc, argv, {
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
    });
}
