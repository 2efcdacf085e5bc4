// MyButton's looks as drawn: derived icons, the edge of a button without a
// border style, and a back buffer that follows the button's size.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "UiApp.h"
#include "ui/CQRStatic.h"
#include "ui/MyButton.h"

namespace {
using namespace castora3;

QImage solid(QRgb colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(MyButtonTest, DerivedIconsScaleOrGreyTheColourAndKeepAlpha)
{
    uiApp();
    const QImage source = solid(qRgba(200, 100, 40, 128));
    // Each channel is multiplied by the factor and alpha is kept: 200, 100, 40 times 1.1 give 220,
    // 110, 44, with alpha still 128.
    EXPECT_EQ(MyButton::scaledImage(source, 1.1f).pixel(3, 3), qRgba(220, 110, 44, 128));
    // Products past 255 are clamped: 250 times 1.1 is 275, so red stops at 255, while 10 times 1.1
    // gives 11.
    EXPECT_EQ(MyButton::scaledImage(solid(qRgba(250, 10, 0, 255)), 1.1f).pixel(0, 0), qRgba(255, 11, 0, 255));
    EXPECT_EQ(MyButton::scaledImage(source, 0.75f).pixel(3, 3), qRgba(150, 75, 30, 128));
    // The grey version puts one value in all three channels and keeps the source alpha of 128.
    EXPECT_EQ(MyButton::greyImage(source).pixel(3, 3), qRgba(102, 102, 102, 128));
}

TEST(MyButtonTest, WelcomeMenuButtonStyles)
{
    uiApp();
    MyButton menu;
    menu.setText("menu");
    menu.setIconMode();
    // The number after the style string fills the '%d' of its icon field, so this button's icons
    // come from 177.
    menu.setStyle("{'background': '#4c81d1', 'border': '#000000 0 0', 'icon': '%d'}", 177);
    // With an empty pressed style, the pressed state still differs from normal by its derived icon
    // and still shows the button's text.
    menu.setPressedStyle("{}");
    ASSERT_NE(menu.style(MyButton::NORMAL).icon, nullptr);
    // Hover shares normal's icon, while pressed and disabled each get one of their own.
    EXPECT_EQ(menu.style(MyButton::HOVER).icon, menu.style(MyButton::NORMAL).icon);
    EXPECT_NE(menu.style(MyButton::PRESSED).icon, menu.style(MyButton::NORMAL).icon);
    EXPECT_NE(menu.style(MyButton::DISABLED).icon, menu.style(MyButton::NORMAL).icon);
    EXPECT_EQ(menu.style(MyButton::PRESSED).text, "menu");

    MyButton close;
    close.setText("x");
    // The copy keeps menu's background and border but takes its icons from 173, so its hover icon
    // differs from normal, yet its disabled icon is the very one menu has.
    close.copyStyle(menu, 173);
    // The style's '#4c81d1' is read as an opaque ARGB value, with 0xFF as its alpha byte.
    EXPECT_EQ(close.style(MyButton::NORMAL).backgroundColor, 0xFF4C81D1u);
    EXPECT_EQ(close.style(MyButton::HOVER).borderWidth, 0);
    EXPECT_NE(close.style(MyButton::HOVER).icon, close.style(MyButton::NORMAL).icon);
    EXPECT_EQ(close.style(MyButton::DISABLED).icon, menu.style(MyButton::DISABLED).icon);
    EXPECT_EQ(close.style(MyButton::NORMAL).text, "x");
}

TEST(MyButtonTest, EdgeOnlyWhenHoveredOrPressed)
{
    uiApp();
    MyButton b;
    b.resize(20, 10);
    // Without a border key, normal and disabled paint the face right to the corners. Hover draws a
    // light top edge over a dark bottom one, and pressed swaps them.
    b.setStyle("{'background': '#808080'}");
    const QRgb face = 0xFF808080;
    EXPECT_EQ(b.renderState(MyButton::NORMAL).pixel(0, 0), face);
    EXPECT_EQ(b.renderState(MyButton::DISABLED).pixel(19, 9), face);
    const QRgb light = b.palette().color(QPalette::Light).rgba();
    const QRgb dark = b.palette().color(QPalette::Dark).rgba();
    const QImage hover = b.renderState(MyButton::HOVER);
    EXPECT_EQ(hover.pixel(5, 0), light);
    EXPECT_EQ(hover.pixel(5, 9), dark);
    const QImage pressed = b.renderState(MyButton::PRESSED);
    EXPECT_EQ(pressed.pixel(5, 0), dark);
    EXPECT_EQ(pressed.pixel(5, 9), light);
}

TEST(MyButtonTest, BackBufferFollowsTheButtonsSize)
{
    uiApp();
    MyButton b;
    b.setStyle("{'background': '#ff0000', 'border': '#000000 0 0'}");
    b.resize(16, 16);
    EXPECT_EQ(b.renderState(MyButton::NORMAL).size(), QSize(16, 16));
    // Rendering at 16x16 first makes the grow matter: pixel (39, 23) lies outside the old buffer,
    // so it only reads red if the buffer follows the new size.
    b.resize(40, 24);
    const QImage grown = b.renderState(MyButton::NORMAL);
    ASSERT_EQ(grown.size(), QSize(40, 24));
    EXPECT_EQ(grown.pixel(39, 23), 0xFFFF0000u);
}

TEST(CQRStaticTest, PaintsModulesCentredAndKeepsItsFirstCode)
{
    uiApp();
    CQRStatic qr;
    // Before any text is set, the render is black where the code would be.
    EXPECT_EQ(qr.render(50, 50).pixel(25, 25), 0xFF000000u);  // no code yet: black
    qr.setText("{\"action\":\"connect\",\"data\":\"tcp://192.168.1.20:37373\"}\n");
    ASSERT_TRUE(qr.hasCode());
    const QImage first = qr.render(234, 234);
    EXPECT_EQ(first.pixel(0, 0), 0xFFFFFFFFu);    // the one-pixel margin
    EXPECT_EQ(first.pixel(1, 1), 0xFF000000u);    // finder pattern corner
    EXPECT_EQ(first.pixel(9, 9), 0xFFFFFFFFu);    // its light ring: second module
    EXPECT_EQ(first.pixel(232, 1), 0xFF000000u);  // right finder, last column
    EXPECT_EQ(first.pixel(233, 1), 0xFFFFFFFFu);

    // A second text leaves the first code in place, so the render stays identical.
    qr.setText("something else");
    EXPECT_EQ(qr.render(234, 234), first);
    // Smaller than the code: module size 0, white only.
    const QImage tiny = qr.render(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(tiny.pixel(x, y), 0xFFFFFFFFu);
}

}  // namespace

namespace {
using namespace castora3;

void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    // Only press and release name the left button; a move carries none, and held gives the buttons
    // down during the event.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(MyButtonTest, HoverAndPressedFollowTheMouse)
{
    uiApp();
    MyButton b;
    b.resize(20, 20);
    b.setStyle("{}");
    // Dragged onto the button with the left button already held: no hover.
    send(&b, QEvent::MouseMove, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(b.currentState(), MyButton::NORMAL);
    send(&b, QEvent::MouseMove, {5, 5}, Qt::NoButton);
    EXPECT_EQ(b.currentState(), MyButton::HOVER);
    send(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(b.currentState(), MyButton::PRESSED);
    // Released outside: pressed is over, no click.
    int clicks = 0;
    QObject::connect(&b, &QAbstractButton::clicked, [&] { ++clicks; });
    // Leaving with the button held and releasing outside ends pressed without a click.
    send(&b, QEvent::MouseMove, {40, 40}, Qt::LeftButton);
    send(&b, QEvent::MouseButtonRelease, {40, 40}, Qt::NoButton);
    EXPECT_EQ(b.currentState(), MyButton::NORMAL);
    EXPECT_EQ(clicks, 0);
    // Disabling alone switches the state, with no mouse event.
    b.setEnabled(false);
    EXPECT_EQ(b.currentState(), MyButton::DISABLED);
}

}  // namespace
