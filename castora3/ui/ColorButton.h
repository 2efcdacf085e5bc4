// ColorButton: a button that shows a colour and, when clicked, drops down a
// palette of colours in five columns with an "other colours" button below it
// (the colour dialog, through UserPrompts). Only the user's choice is reported;
// setting the colour in code reports nothing.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QPushButton>

class QFrame;
class QToolButton;

namespace castora3 {

class UserPrompts;

class ColorButton : public QPushButton {
public:
    ColorButton(QWidget* parent, UserPrompts& prompts);
    ~ColorButton() override;

    void setColor(const QColor& color);
    QColor color() const { return color_; }

    // Runs after the user chose a colour, with the button already showing it.
    std::function<void(const QColor&)> onChosen;

    static constexpr int kColumns = 5;
    static const std::vector<QColor>& paletteColors();
    // The drop-down while it is shown (null otherwise), its swatches in
    // palette order and its "other colours" button.
    QFrame* popup() const;
    std::vector<QToolButton*> swatches() const;
    QPushButton* otherColorsButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPalette();
    void choose(const QColor& color);
    void chooseOther();

    UserPrompts& prompts_;
    QColor color_;
    std::unique_ptr<QFrame> popup_;
    std::vector<QToolButton*> swatches_;
    QPushButton* other_ = nullptr;
};

}  // namespace castora3
