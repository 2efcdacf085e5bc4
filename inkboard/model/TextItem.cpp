// TextItem: drawing of a text item (see TextItem.h); its page-file writer
// is with the other kinds' in ItemXml.cpp.
#include "TextItem.h"

#include "Graphics.h"

namespace inkboard {

TextItem::TextItem(const RectF& box, const CanvasGeometry* canvas) : GraphicsItem(box, canvas) {}

void TextItem::setFont(const std::wstring& name, int size, bool bold, bool italic, bool underline)
{
    fontName_ = name;
    fontSize_ = size;
    bold_ = bold;
    italic_ = italic;
    underline_ = underline;
}

void TextItem::draw(Graphics& g)
{
    TextFormat format;
    format.fontName = fontName_;
    format.pixelSize = fontSize_;
    format.bold = bold_;
    format.italic = italic_;
    format.underline = underline_;
    format.alignment = alignment_;
    format.argb = colour_;
    g.drawText(text_, format, box());
    GraphicsItem::draw(g);
}

}  // namespace inkboard
