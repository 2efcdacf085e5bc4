// The pane slider; see Slider.h.
#include "Slider.h"

#include <algorithm>

#include "bedrock/BedrockGraphics.h"

namespace inkboard {

namespace {
// Resource id of the knob picture. The pane pictures tool writes its slider knob under the same
// id.
constexpr int kKnobPicture = 2023;

// A track of zero or negative width gives 0 instead of dividing by it. A distance of 50 on a 200
// px track gives 0.25.
float ratio(float distance, int trackWidth) { return trackWidth > 0 ? distance / trackWidth : 0.0f; }
}  // namespace

void Slider::setValue(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    // Posts only on a real change, so a drag held past either end sends nothing more once clamped.
    if (v == value) return;
    value = v;
    if (host) host->postWidgetMessage(WM_SLIDER_CHANGED, 0, 0);
}

bool Slider::onKnobAt(int px, int py) const {
    return px >= knobX() && px < knobX() + knobSize && py >= knobY() && py < knobY() + knobSize;
}

bool Slider::contains(int px, int py) const {
    const bool onTrack = px >= trackLeft() && px < trackLeft() + trackWidth() && py >= y - half() &&
                         py < y + height + half();
    return onTrack || onKnobAt(px, py);
}

void Slider::press(int px, int py) {
    if (!contains(px, py)) return;
    pressed = true;
    onKnob = onKnobAt(px, py);
    valueAtPress = value;
    pressX = px;
    pressY = py;
    // With x 0, knobSize 30 and width 230, the track starts at 15 and is 200 wide, so a press at
    // 115 sets 0.5.
    if (!onKnob) setValue(ratio(static_cast<float>(px - x - half()), trackWidth()));
}

void Slider::drag(int px, int py) {
    if (!pressed || !onKnob) return;
    // Adds the pointer's offset since the press, so grabbing the knob off its centre does not make
    // it jump.
    setValue(valueAtPress + ratio(static_cast<float>(px - pressX), trackWidth()));
}

void Slider::draw(QPainter& g) {
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor::fromRgba(filledColor), static_cast<qreal>(height));
    pen.setCapStyle(Qt::RoundCap);
    const int line = centreLine();
    const int split = static_cast<int>(trackLeft() + trackWidth() * value);
    g.setPen(pen);
    g.drawLine(QPointF(trackLeft(), line), QPointF(split, line));
    pen.setColor(QColor::fromRgba(restColor));
    g.setPen(pen);
    g.drawLine(QPointF(split, line), QPointF(x + width - half(), line));
    // Until a load succeeds, each draw tries again and leaves the knob out.
    if (!knob) knob = bedrock::loadImageFromRes("inkboard", kKnobPicture);
    if (knob) g.drawImage(QRect(knobX(), knobY(), knobSize, knobSize), *knob);
    g.restore();
}

}  // namespace inkboard
