// Draws the whiteboard panes' own pictures (the toolbar, its buttons, the
// callout panel of the pen and shape panes, the pen and shape buttons, the
// preview checkerboard and the slider knob) into PNG files named by their
// resource id. Run once by hand:
//   g++ -std=c++20 -fPIC DrawPanePictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw-panes
//   QT_QPA_PLATFORM=offscreen ./draw-panes ../png
#include <cmath>

#include "PictureKit.h"

namespace {

using namespace picturekit;

// A 54 x 54 toolbar button drawn with the ink pen.
QImage toolButton(const std::function<void(QPainter&)>& draw) { return inkedSquare(54, 3.2, draw); }

// --- toolbar -------------------------------------------------------------

QImage toolbarBar() {
    // The rectangle is inset by 1 so the 2 px edge stays inside 1364 × 90. A radius of 44, half
    // the 88 px height, makes both ends full semicircles.
    QImage image = canvas(1364, 90);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge, 2));
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(1, 1, 1362, 88), 44, 44);
    return image;
}

QImage eraserButton() {
    return toolButton([](QPainter& p) {
        // Turns about the centre of the 54 px button. The pink part spans −17 to 3 and the white
        // part 3 to 17, so they meet with no gap.
        p.translate(27, 27);
        p.rotate(-40);
        p.setBrush(QColor(0xf3, 0x9a, 0xa8));
        p.drawRoundedRect(QRectF(-17, -9, 20, 18), 3, 3);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(3, -9, 14, 18), 3, 3);
    });
}

QImage clearButton() {
    return toolButton([](QPainter& p) {
        // Lid line first, then the handle from x 22 to 32 above it. The path below is the can's
        // body and the two lines are its grooves.
        p.drawLine(QPointF(13, 16), QPointF(41, 16));
        p.drawLine(QPointF(22, 16), QPointF(23, 11));
        p.drawLine(QPointF(23, 11), QPointF(31, 11));
        p.drawLine(QPointF(31, 11), QPointF(32, 16));
        p.drawPath(polygonPath({{16, 20}, {18, 44}, {36, 44}, {38, 20}}, false));
        p.drawLine(QPointF(23, 24), QPointF(23.5, 39));
        p.drawLine(QPointF(31, 24), QPointF(30.5, 39));
    });
}

// A curved arrow turning back to the left (undo) or, mirrored, to the right.
QImage turnArrowButton(bool mirrored) {
    return toolButton([mirrored](QPainter& p) {
        // Translating by 54 and then scaling x by −1 maps each x to 54 − x, so the mirrored arrow
        // stays in the same square. A point at x 15 lands at 39.
        if (mirrored) {
            p.translate(54, 0);
            p.scale(-1, 1);
        }
        QPainterPath arc;
        arc.moveTo(15, 22);
        arc.lineTo(32, 22);
        // Straight from x 15 to 32, then a cubic turns down to y 42 and the path runs back to x
        // 22. The chevron drawn next puts the head at (13, 22).
        arc.cubicTo(44, 22, 44, 42, 32, 42);
        arc.lineTo(22, 42);
        p.drawPath(arc);
        p.drawPath(polygonPath({{22, 13}, {13, 22}, {22, 31}}, false));
    });
}

QImage selectButton() {
    return toolButton([](QPainter& p) {
        p.setBrush(kWhite);
        // The seven points trace a pointer arrow whose tip is at (17, 10).
        p.drawPath(polygonPath({{17, 10}, {17, 40}, {24.5, 33}, {30, 44}, {35, 41.5}, {29.5, 31}, {39, 30}}));
    });
}

QImage penButton() {
    return toolButton([](QPainter& p) {
        p.translate(27, 27);
        // A 45° turn about the centre leans the pen. Its body runs from y −20 to 10, its point
        // reaches 20, and the blue cap covers the top 6 px.
        p.rotate(45);
        p.setBrush(kWhite);
        p.drawPath(polygonPath({{-5, -20}, {5, -20}, {5, 10}, {0, 20}, {-5, 10}}));
        p.drawLine(QPointF(-5, 10), QPointF(5, 10));
        p.setBrush(kBlue);
        p.drawRect(QRectF(-5, -20, 10, 6));
    });
}

QImage shapeButton() {
    return toolButton([](QPainter& p) {
        // The filled square is drawn after the circle, so it covers the circle's lower-right part.
        p.drawEllipse(QRectF(10, 10, 22, 22));
        p.setBrush(QColor(0xd9, 0xea, 0xff));
        p.drawRect(QRectF(22, 22, 22, 22));
    });
}

QImage textButton() {
    return toolButton([](QPainter& p) {
        // The T's bar and stem use a 4.5 px pen. The foot beneath the stem uses a thinner 3 px
        // pen.
        p.setPen(pen(kInk, 4.5));
        p.drawLine(QPointF(14, 14), QPointF(40, 14));
        p.drawLine(QPointF(27, 14), QPointF(27, 42));
        p.setPen(pen(kInk, 3));
        p.drawLine(QPointF(21, 42), QPointF(33, 42));
    });
}

QImage panButton() {
    return toolButton([](QPainter& p) {
        // A cross through the centre (27, 27). Each triangle puts an arrowhead on one end, at 6 or
        // 48.
        p.drawLine(QPointF(27, 9), QPointF(27, 45));
        p.drawLine(QPointF(9, 27), QPointF(45, 27));
        p.setBrush(kInk);
        p.drawPath(polygonPath({{27, 6}, {22, 12}, {32, 12}}));
        p.drawPath(polygonPath({{27, 48}, {22, 42}, {32, 42}}));
        p.drawPath(polygonPath({{6, 27}, {12, 22}, {12, 32}}));
        p.drawPath(polygonPath({{48, 27}, {42, 22}, {42, 32}}));
    });
}

QImage captureButton() {
    return toolButton([](QPainter& p) {
        // A dashed frame, with solid blue corner brackets at its top-left and bottom-right.
        QPen dashed = pen(kInk, 3);
        dashed.setStyle(Qt::DashLine);
        p.setPen(dashed);
        p.drawRect(QRectF(10, 12, 34, 28));
        p.setPen(pen(kBlue, 3));
        p.drawLine(QPointF(8, 18), QPointF(8, 10));
        p.drawLine(QPointF(8, 10), QPointF(16, 10));
        p.drawLine(QPointF(46, 34), QPointF(46, 42));
        p.drawLine(QPointF(46, 42), QPointF(38, 42));
    });
}

QImage newPageButton() {
    return toolButton([](QPainter& p) {
        p.setBrush(kWhite);
        // The corner cut from (32, 8) to (40, 16) makes the folded page. The blue plus is centred
        // on (27, 29).
        p.drawPath(polygonPath({{14, 8}, {32, 8}, {40, 16}, {40, 46}, {14, 46}}));
        p.setPen(pen(kBlue, 3.5));
        p.drawLine(QPointF(27, 21), QPointF(27, 37));
        p.drawLine(QPointF(19, 29), QPointF(35, 29));
    });
}

QImage pageArrowButton(bool next) {
    return toolButton([next](QPainter& p) {
        // Uses the same 54 − x mirror as the turn arrow: the chevron points left for previous and
        // right for next.
        if (next) {
            p.translate(54, 0);
            p.scale(-1, 1);
        }
        p.setPen(pen(kInk, 5));
        p.drawPath(polygonPath({{33, 12}, {19, 27}, {33, 42}}, false));
    });
}

QImage fileMenuButton() {
    return toolButton([](QPainter& p) {
        p.setBrush(QColor(0xff, 0xd9, 0x7a));
        // The top edge steps up from x 21 to 25 to form the folder's tab. The line at y 24 marks
        // the front flap.
        p.drawPath(polygonPath({{8, 14}, {21, 14}, {25, 18}, {46, 18}, {46, 42}, {8, 42}}));
        p.drawLine(QPointF(8, 24), QPointF(46, 24));
    });
}

// --- pen and shape panes ------------------------------------------------

// The pen and shape panes' panel: its tip 17 high points down from the
// middle of the bottom edge.
QImage penPanel() { return calloutPanel(528, 260, 242, 14, 17); }

QImage checkerboard() {
    // Two grey 10 px squares on one diagonal over a white background. Tiled, this gives a
    // checkerboard of 10 px squares.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(kWhite);
    QPainter p(&image);
    const QColor grey(0xcc, 0xcc, 0xcc);
    p.fillRect(0, 0, 10, 10, grey);
    p.fillRect(10, 10, 10, 10, grey);
    return image;
}

QImage sliderKnob() {
    QImage image = canvas(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A 3 px pen on a 25 px circle inset 2.5 reaches from 1 to 29, so the ring fits the 30 px
    // image. The 8 px dot is centred on 15.
    p.setPen(QPen(kBlue, 3));
    p.setBrush(kWhite);
    p.drawEllipse(QRectF(2.5, 2.5, 25, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(11, 11, 8, 8));
    return image;
}

// A 46 x 144 drawing tool standing upright, its tip at the top: a body of the
// given colour and a tip drawn by the caller over the top 40 pixels.
QImage penPicture(const QColor& body, const std::function<void(QPainter&)>& tip) {
    QImage image = canvas(46, 144);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    p.setBrush(body);
    // The body fills y 40 to 142, below the 40 px left for the tip. The band from 118 to 128 uses
    // the colour darkened by a factor of 125.
    p.drawRoundedRect(QRectF(9, 40, 28, 102), 5, 5);
    p.setBrush(body.darker(125));
    p.drawRect(QRectF(9, 118, 28, 10));
    // The tip is drawn last, so it lies over the body's top edge. It starts with the 2 px ink pen,
    // and the brush stays the body's darker colour until the tip sets its own.
    tip(p);
    return image;
}

QImage pencilPicture() {
    return penPicture(QColor(0xff, 0xc8, 0x3d), [](QPainter& p) {
        p.setBrush(QColor(0xf1, 0xd3, 0xa6));
        // A wooden cone from the body's full width up to (23, 4). A smaller ink cone with the same
        // apex forms the lead.
        p.drawPath(polygonPath({{9, 40}, {23, 4}, {37, 40}}));
        p.setBrush(kInk);
        p.drawPath(polygonPath({{18, 17}, {23, 4}, {28, 17}}));
    });
}

QImage markerPicture() {
    return penPicture(QColor(0xff, 0xe6, 0x40), [](QPainter& p) {
        p.setBrush(QColor(0xdd, 0xdd, 0xdd));
        p.drawRect(QRectF(12, 26, 22, 14));
        p.setBrush(QColor(0xff, 0xd0, 0x00));
        // The nib's top slants from y 8 at x 15 to y 2 at x 31, a chisel tip above the grey
        // collar.
        p.drawPath(polygonPath({{15, 26}, {15, 8}, {31, 2}, {31, 26}}));
    });
}

QImage brushPicture() {
    return penPicture(QColor(0xb7, 0x7b, 0x4a), [](QPainter& p) {
        p.setBrush(QColor(0xc0, 0xc4, 0xcc));
        p.drawRect(QRectF(12, 28, 22, 12));
        p.setBrush(kInk);
        QPainterPath hairs;
        hairs.moveTo(13, 28);
        // Two cubics meet at (23, 2), and closing the path joins their feet along the ferrule at y
        // 28.
        hairs.cubicTo(10, 16, 20, 6, 23, 2);
        hairs.cubicTo(26, 6, 36, 16, 33, 28);
        hairs.closeSubpath();
        p.drawPath(hairs);
    });
}

QImage crayonPicture() {
    return penPicture(QColor(0x5b, 0xc2, 0x5b), [](QPainter& p) {
        p.setBrush(QColor(0x3d, 0xa0, 0x3d));
        p.drawPath(polygonPath({{11, 40}, {15, 14}, {23, 6}, {31, 14}, {35, 40}}));
        // The white pen set here stays on, so both bands across the body are white.
        p.setPen(QPen(kWhite, 2));
        p.drawLine(QPointF(10, 60), QPointF(36, 60));
        p.drawLine(QPointF(10, 100), QPointF(36, 100));
    });
}

void star(QPainter& p, QPointF centre, qreal outer, const QColor& colour) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Ten vertices 36° apart, starting at the top. Inner corners sit at 0.45 of the outer
        // radius: 6.75 for the large star with outer 15.
        const qreal r = i % 2 ? outer * 0.45 : outer;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(colour);
    p.drawPath(path);
}

QImage wandPicture() {
    QImage image = canvas(46, 144);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0x6a, 0x4c, 0xc9));
    p.drawRoundedRect(QRectF(18, 36, 10, 106), 4, 4);
    p.setBrush(kWhite);
    p.drawRect(QRectF(18, 36, 10, 12));
    // The large star is centred on x 23, the middle of the 46 px image. Two small stars sit beside
    // the handle's white top.
    star(p, QPointF(23, 18), 15, QColor(0xff, 0xd2, 0x3f));
    star(p, QPointF(7, 40), 5, QColor(0xff, 0x8a, 0xc8));
    star(p, QPointF(39, 34), 5, QColor(0x6c, 0xd6, 0xff));
    return image;
}

QImage tubePicture() {
    QImage image = canvas(46, 144);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0xf0, 0x5a, 0x6e));
    p.drawEllipse(QRectF(16, 2, 14, 12));
    p.setBrush(QColor(0xc0, 0xc4, 0xcc));
    p.drawRect(QRectF(15, 12, 16, 14));
    p.setBrush(QColor(0xe8, 0xea, 0xee));
    // The body narrows from its base at y 140 to shoulders at y 26, under the neck and cap. The
    // label rectangle drawn next covers its middle.
    p.drawPath(polygonPath({{6, 140}, {8, 36}, {15, 26}, {31, 26}, {38, 36}, {40, 140}}));
    p.setBrush(QColor(0xf0, 0x5a, 0x6e));
    p.drawRect(QRectF(8, 60, 30, 40));
    return image;
}

// A 52 x 52 shape button: the shape drawn in ink inside an 8-pixel margin.
QImage shapePicture(const std::function<void(QPainter&)>& draw) {
    // No brush is set, so shapes are outlines unless a case sets one.
    QImage image = canvas(52, 52);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kInk, 3));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return image;
}

QImage lineShape(int variant) {
    return shapePicture([variant](QPainter& p) {
        // Every variant draws the same diagonal, from bottom-left to top-right.
        const QPointF a(10, 42), b(42, 10);
        switch (variant) {
        case 1:  // arrow
            p.drawLine(a, b);
            p.setBrush(kInk);
            // The head's three points start at b's corner, (42, 10), and the brush set just before
            // fills it.
            p.drawPath(polygonPath({{42, 10}, {30, 14}, {38, 22}}));
            break;
        case 2: {  // dashed
            QPen dashed = pen(kInk, 3);
            dashed.setStyle(Qt::DashLine);
            // A flat cap ends each dash square, so the dashes stay apart.
            dashed.setCapStyle(Qt::FlatCap);
            p.setPen(dashed);
            p.drawLine(a, b);
            break;
        }
        case 3:  // round anchors
            p.drawLine(a, b);
            p.setBrush(kInk);
            p.drawEllipse(a, 5, 5);
            p.drawEllipse(b, 5, 5);
            break;
        case 4: {  // hatched
            // A 9 px pen whose brush is a diagonal hatch draws the line as a hatched band.
            QPen hatched(QBrush(kInk, Qt::BDiagPattern), 9);
            p.setPen(hatched);
            p.drawLine(a, b);
            break;
        }
        // Variant 0 and any number without a case draw a plain line.
        default: p.drawLine(a, b);
        }
    });
}

QImage starShape() {
    return shapePicture([](QPainter& p) {
        QPainterPath path;
        for (int i = 0; i < 10; ++i) {
            // Inner radius 8.5, outer 20. Centred on y 28, the top tip is at y 8.
            const qreal r = i % 2 ? 8.5 : 20;
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(26 + r * std::cos(a), 28 + r * std::sin(a));
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        p.drawPath(path);
    });
}

QImage hexagonShape() {
    return shapePicture([](QPainter& p) {
        QPainterPath path;
        for (int i = 0; i < 6; ++i) {
            const qreal a = i * M_PI / 3;
            // The first vertex is at angle 0, the right-hand point. The top and bottom edges are
            // flat, at about y 10.4 and 41.6.
            const QPointF pt(26 + 18 * std::cos(a), 26 + 18 * std::sin(a));
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        p.drawPath(path);
    });
}

QPen dashedInk() {
    QPen dashed = pen(kInk, 2);
    dashed.setStyle(Qt::DashLine);
    return dashed;
}

QImage cubeShape() {
    return shapePicture([](QPainter& p) {
        // The front square spans 8 to 33 and the back square 19 to 44. The path draws the outline;
        // the solid lines from (33, 19) are the visible edges.
        p.drawPath(polygonPath({{8, 19}, {19, 8}, {44, 8}, {44, 33}, {33, 44}, {8, 44}}));
        p.drawLine(QPointF(33, 19), QPointF(8, 19));
        p.drawLine(QPointF(33, 19), QPointF(33, 44));
        p.drawLine(QPointF(33, 19), QPointF(44, 8));
        p.setPen(dashedInk());
        // The dashed lines from (19, 33) are the edges hidden behind the cube.
        p.drawLine(QPointF(19, 33), QPointF(19, 8));
        p.drawLine(QPointF(19, 33), QPointF(44, 33));
        p.drawLine(QPointF(19, 33), QPointF(8, 44));
    });
}

QImage pyramidShape() {
    return shapePicture([](QPainter& p) {
        // The base runs through (8, 34), (26, 44) and (44, 34) up to the apex (26, 8). The dashed
        // line is the hidden back edge of the base.
        p.drawPath(polygonPath({{8, 34}, {26, 44}, {44, 34}, {26, 8}}));
        p.drawLine(QPointF(26, 8), QPointF(26, 44));
        p.setPen(dashedInk());
        p.drawLine(QPointF(44, 34), QPointF(8, 34));
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Id 2023, the slider knob, is the id Slider loads for its knob.
    return writePictures(argc, argv, {
        // toolbar
        {2071, toolbarBar},
        {2004, eraserButton},
        {2072, clearButton},
        {2018, [] { return turnArrowButton(false); }},
        {2017, [] { return turnArrowButton(true); }},
        {2003, selectButton},
        {2001, penButton},
        {2075, shapeButton},
        {2012, textButton},
        {2015, panButton},
        {2074, captureButton},
        {2006, newPageButton},
        {2010, [] { return pageArrowButton(false); }},
        {2076, fileMenuButton},
        {2007, [] { return pageArrowButton(true); }},
        // pen and shape panes
        {2077, penPanel},
        {2022, checkerboard},
        {2023, sliderKnob},
        {2078, pencilPicture},
        {2082, markerPicture},
        {2079, brushPicture},
        {2080, crayonPicture},
        {2081, wandPicture},
        {2083, tubePicture},
        {2086, [] { return lineShape(0); }},
        {2084, [] { return lineShape(1); }},
        {2085, [] { return lineShape(2); }},
        {2087, [] { return lineShape(3); }},
        {2088, [] { return lineShape(4); }},
        {2046, [] { return shapePicture([](QPainter& p) { p.drawRect(QRectF(10, 10, 32, 32)); }); }},
        {2045, [] { return shapePicture([](QPainter& p) { p.drawRect(QRectF(6, 14, 40, 24)); }); }},
        {2043, [] { return shapePicture([](QPainter& p) { p.drawEllipse(QRectF(9, 9, 34, 34)); }); }},
        {2044, [] { return shapePicture([](QPainter& p) { p.drawEllipse(QRectF(5, 14, 42, 24)); }); }},
        {2047, [] { return shapePicture([](QPainter& p) { p.drawPath(polygonPath({{26, 8}, {45, 43}, {7, 43}})); }); }},
        {2048, [] { return shapePicture([](QPainter& p) { p.drawPath(polygonPath({{9, 8}, {9, 43}, {44, 43}})); }); }},
        {2065, starShape},
        {2063, hexagonShape},
        {2093, cubeShape},
        {2092, pyramidShape},
    });
}
