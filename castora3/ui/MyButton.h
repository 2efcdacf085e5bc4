// MyButton: the program's owner-drawn push button. It draws four looks
// (normal, hover, pressed, disabled), each a ButtonStyle filled from a short
// style string, with text, an icon or both over a colour or a picture. Hover,
// pressed and disabled icons can be derived from the normal one, so one
// picture per button is enough.
#pragma once

#include <array>
#include <vector>

#include <QAbstractButton>
#include <QImage>

#include "ui/ButtonStyle.h"

namespace castora3 {

class MyButton : public QAbstractButton {
public:
    enum ContentMode { TEXT_ONLY = 0, ICON_ONLY = 1, ICON_LEFT = 2, ICON_TOP = 3 };
    enum State { NORMAL = 0, HOVER = 1, PRESSED = 2, DISABLED = 3 };

    explicit MyButton(QWidget* parent = nullptr);

    // printf-style; the formatted text is cut at 2047 characters. Fills the
    // normal look and copies it to the other three; the disabled icon turns grey.
    void setStyle(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Adds to the pressed look; without an icon of its own the pressed icon is
    // the normal one darkened.
    void setPressedStyle(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Takes source's layout and looks with this button's text and the PNG
    // resource pngId as icon (brighter on hover, darker when pressed). The source
    // keeps owning the pictures it lends and must outlive this button.
    void copyStyle(const MyButton& source, int pngId);
    void setIconMode() { contentMode_ = ICON_ONLY; }
    void setPadding(int pixels) { iconInset_ = pixels; }

    const ButtonStyle& style(State state) const { return styles_[state]; }
    State currentState() const;
    // The look of a state at the button's current size, as it is painted.
    QImage renderState(State state);

    // Pictures derived through a colour matrix; alpha is kept.
    static QImage scaledImage(const QImage& source, float factor);
    static QImage greyImage(const QImage& source);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ButtonImageSource imageSource();
    ButtonImage keep(QImage image);
    void applyTo(State state, const char* format, va_list args);
    void drawState(QPainter& p, const ButtonStyle& s, State state, int wt, int ht);
    void drawText(QPainter& p, const ButtonStyle& s, State state, const QRect& box, int flags);
    void drawBorder(QPainter& p, const ButtonStyle& s, State state, int w, int h);
    void setHover(bool on);

    bool hover_ = false;
    bool pressed_ = false;
    QImage offscreen_;  // re-made whenever the button's size changes
    std::array<ButtonStyle, 4> styles_;
    int iconInset_ = 4;
    ContentMode contentMode_ = ICON_LEFT;
    std::vector<ButtonImage> images_;  // every picture this button loaded or made
};

}  // namespace castora3
