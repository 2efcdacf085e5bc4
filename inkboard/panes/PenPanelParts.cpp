// Shared parts of the pen and shape panes; see PenPanelParts.h.
#include "PenPanelParts.h"

#include <QPainterPath>

#include "BoardPalette.h"

namespace inkboard::penpanel {

QRect paletteRect(QSize client) {
    // The box sits at the right edge, centred in the height above the tip, 2 px lower: for 528 by
    // 260 it is at (327, 4).
    return QRect(client.width() - kPaletteWidth, (client.height() - kTipHeight - kPaletteHeight) / 2 + 2,
                 kPaletteWidth, kPaletteHeight);
}

std::uint32_t withAlpha(std::uint32_t color, std::uint8_t alpha) {
    // Keeps the low 24 bits of red, green and blue and puts the new alpha in the top byte.
    return (color & 0x00FFFFFFu) | static_cast<std::uint32_t>(alpha) << 24;
}

void buildPaletteBox(FakeButtonBox& box, WidgetHost* host, QSize client, std::uint32_t color) {
    const QRect r = paletteRect(client);
    box.setRect(r.x(), r.y(), r.width(), r.height());
    box.host = host;
    box.visible = true;
    const auto& palette = boardPalette();
    for (int i = 0; i < kPaletteSize; ++i) {
        auto swatch = std::make_unique<FakeButton>();
        swatch->style = FakeButton::colorSwatch;
        swatch->checkable = true;
        swatch->color = withAlpha(palette[i], 0xFE);
        // Five swatches to a row: swatch 7 is column 2, row 1, at (84, 45).
        swatch->setRect(kGap + (kSwatch + kGap) * (i % 5), kGap + (kSwatch + kGap) * (i / 5), kSwatch, kSwatch);
        box.add(std::move(swatch));
    }
    for (int i = 0; i < kPaletteSize; ++i)
        if ((palette[i] & 0xFFFFFF) == (color & 0xFFFFFF)) {
            box.placeFrameOn(i);
            break;
        }
}

void placeWidthSlider(Slider& slider, WidgetHost* host, QSize client, float width) {
    slider.x = kGap;
    // Centred on the preview's middle: 32 + 6 - 5 = 33, with a bar 10 high and a knob 30 wide.
    slider.y = kPreview / 2 + kGap - kPreview / 12;
    slider.width = client.width() - 2 * kGap - kPreview - kPaletteWidth;
    slider.height = kPreview / 6;
    slider.knobSize = 3 * slider.height;
    slider.host = host;
    // Maps a width of 1..58 to 0..1: 1 gives 0, 58 gives 1.
    slider.setValue((width - kMinWidth) / (kMaxWidth - kMinWidth));
}

float widthFromSlider(float value) { return (kMaxWidth - kMinWidth) * value + kMinWidth; }

void drawPreview(QPainter& g, const QRect& client, const QImage* pattern, std::uint32_t color, float width) {
    const QRectF disc(client.x() + client.width() - kGap - kPreview - kPaletteWidth, kGap, kPreview, kPreview);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath round;
    round.addEllipse(disc);
    if (pattern && !pattern->isNull()) {
        QBrush tiles(*pattern);
        tiles.setTransform(QTransform::fromTranslate(disc.x(), disc.y()));
        g.fillPath(round, tiles);
    }
    const QPointF centre = disc.center();
    // The dot's diameter is the width truncated: a width of 7.8 draws a 7 px dot.
    const int diameter = static_cast<int>(width);
    const QRectF dot(static_cast<int>(centre.x() - width * 0.5), static_cast<int>(centre.y() - width * 0.5),
                     diameter, diameter);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor::fromRgba(color));
    g.drawEllipse(dot);
    g.restore();
}

}  // namespace inkboard::penpanel
