// What the pen and shape panes share: the callout panel's measures, the
// palette box with its thirty swatches, the width slider and the preview disc
// of the current colour and width.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <cstdint>

#include "FakeButtonBox.h"
#include "Slider.h"

namespace inkboard::penpanel {

constexpr int kGap = 6;
constexpr int kSwatch = 33;
constexpr int kTipHeight = 16;  // the callout tip below the panel
constexpr int kMinWidth = 1;
constexpr int kMaxWidth = 58;
constexpr int kPreview = 64;
constexpr int kPaletteWidth = 5 * kSwatch + 6 * kGap;   // 201
constexpr int kPaletteHeight = 6 * kSwatch + 7 * kGap;  // 240
constexpr QSize kPanelSize(528, 260);                   // the panel picture's size
constexpr int kPanelPicture = 2077;
constexpr int kPatternPicture = 2022;

// The palette box at the right of the panel, its swatches, and its frame on
// the swatch of that colour (no frame when none matches).
void buildPaletteBox(FakeButtonBox& box, WidgetHost* host, QSize client, std::uint32_t color);
// The box rectangle the stamp and texture boxes share with the palette.
QRect paletteRect(QSize client);
// Places the width slider; setting its value posts WM_SLIDER_CHANGED.
void placeWidthSlider(Slider& slider, WidgetHost* host, QSize client, float width);
float widthFromSlider(float value);
// The checkerboard disc with the current colour on it, at the width's size.
void drawPreview(QPainter& g, const QRect& client, const QImage* pattern, std::uint32_t color, float width);
// The same red, green and blue with the alpha a pen kind wants.
std::uint32_t withAlpha(std::uint32_t color, std::uint8_t alpha);

}  // namespace inkboard::penpanel
