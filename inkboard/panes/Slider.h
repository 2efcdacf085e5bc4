// A pane's width slider: a thick rounded track, filled up to the value, with a
// square knob picture. The host feeds it presses and drags; a change of value
// posts WM_SLIDER_CHANGED and the host reads the value.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>

#include "WidgetHost.h"

namespace inkboard {

struct Slider {
    int x = 0, y = 0, width = 0, height = 0;  // the track; height is its thickness
    float value = 0.0f;                       // 0 to 1
    float valueAtPress = 0.0f;
    int knobSize = 0;
    std::unique_ptr<QImage> knob;             // loaded at the first draw
    std::uint32_t filledColor = 0xFF1086FF;
    std::uint32_t restColor = 0xFFE0E0E0;
    WidgetHost* host = nullptr;
    bool pressed = false;
    bool onKnob = false;
    int pressX = 0, pressY = 0;

    int half() const { return knobSize / 2; }
    int trackLeft() const { return x + half(); }
    int trackWidth() const { return width - 2 * half(); }
    int centreLine() const { return y + height / 2; }
    int knobX() const { return static_cast<int>(trackLeft() + trackWidth() * value - half()); }
    int knobY() const { return centreLine() - half(); }

    // Held to [0, 1]; a change posts WM_SLIDER_CHANGED.
    void setValue(float v);
    bool contains(int px, int py) const;
    bool onKnobAt(int px, int py) const;
    // A press on the track away from the knob moves the value there at once.
    void press(int px, int py);
    // While pressed on the knob, the value follows the pointer.
    void drag(int px, int py);
    void release() { pressed = onKnob = false; }
    void draw(QPainter& g);
};

}  // namespace inkboard
