// A pen-kind button of the pen pane: a tall picture of a drawing tool whose
// top shows in the lower part of the button and that slides up, on the host's
// timer, when the button is checked (and back down when unchecked).
#pragma once

#include "FakeButton.h"

namespace inkboard {

class MyButton2 : public FakeButton {
public:
    bool onTimer(unsigned timerId) override;
    void draw(QPainter& g) override;
    void setChecked(bool value) override;

    // The picture's height when drawn 32 pixels wide; 0 without a picture.
    int heightForWidth32() const;
    // The offset of a raised button.
    int raisedOffset() const { return static_cast<int>(height * 0.4); }

    int slideOffset = 0;
    int slideStep = 0;

private:
    QImage scaled_;  // the picture at the button's width
    const QImage* scaledFrom_ = nullptr;
};

}  // namespace inkboard
