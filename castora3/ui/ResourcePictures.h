// The program's own pictures, looked up by resource id as the windows name them
// (PNG 173 is the close button's icon, and so on).
#pragma once

#include <QImage>

namespace castora3 {

// A null image when the program has no picture of that id.
QImage loadPngResource(int id);

}  // namespace castora3
