// A group of pane buttons with one selection frame that glides, on the host's
// timer, to the button chosen. The buttons are drawn once into a cache; the
// selection shows by the frame alone. Reports a choice with WM_BOX_SELECT.
#pragma once

#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "FakeButton.h"
#include "WidgetHost.h"

namespace inkboard {

class FakeButtonBox {
public:
    FakeButtonBox() = default;
    virtual ~FakeButtonBox();
    FakeButtonBox(const FakeButtonBox&) = delete;
    FakeButtonBox& operator=(const FakeButtonBox&) = delete;

    virtual void onMouseDown(int px, int py);
    virtual void onMouseUp(int px, int py);
    virtual void onMouseMove(int px, int py);
    virtual bool onTimer(unsigned timerId);
    virtual bool contains(int px, int py) const;
    virtual void draw(QPainter& g);
    // Takes the button; its rectangle is in box coordinates.
    virtual void add(std::unique_ptr<FakeButton> button);
    virtual void select(FakeButton* button);

    const std::vector<std::unique_ptr<FakeButton>>& buttons() const { return buttons_; }
    int indexOf(const FakeButton* button) const;  // -1 when not in the box
    // Puts the frame on a button at once, without animation or message.
    void placeFrameOn(int index);
    // The button the frame stands on or is moving to; -1 when none.
    int framedIndex() const;
    void setRect(int left, int top, int w, int h) { x = left, y = top, width = w, height = h; }

    int x = 0, y = 0, width = 0, height = 0;
    WidgetHost* host = nullptr;
    int frameX = -1, frameY = 0;    // no frame is drawn while either is negative
    int targetX = 0, targetY = 0;
    int frameWidth = 0, frameHeight = 0;
    bool visible = true;
    int stepX = 0, stepY = 0;

private:
    void drawCache(QPainter& g);

    std::vector<std::unique_ptr<FakeButton>> buttons_;
    QImage cache_;  // the buttons as first drawn
};

}  // namespace inkboard
