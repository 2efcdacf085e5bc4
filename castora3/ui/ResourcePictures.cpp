// The program's own pictures by resource id (see ResourcePictures.h).
#include "ResourcePictures.h"

#include <QString>

namespace castora3 {

QImage loadPngResource(int id)
{
    QImage image(QStringLiteral(":/png/%1.png").arg(id));
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace castora3
