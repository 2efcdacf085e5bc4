// Dialog units: the settings window and its pages are laid out in the units
// of a dialog template, a quarter of the dialog font's average character width
// across (6 pixels) and an eighth of its height down (13 pixels), rounded as
// the template loader rounds them.
#pragma once

#include <QRect>

namespace castora3 {

constexpr int dluX(int units) { return (units * 6 + 2) / 4; }
constexpr int dluY(int units) { return (units * 13 + 4) / 8; }

inline QRect dluRect(int x, int y, int width, int height)
{
    return QRect(dluX(x), dluY(y), dluX(width), dluY(height));
}

}  // namespace castora3
