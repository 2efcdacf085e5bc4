// The page file's writers of every item kind: the attributes each element
// gets, in the order the file has always had them (see BoardDocument.h).
#include <tinyxml.h>

#include <algorithm>

#include "BoardDocument.h"
#include "BoardState.h"
#include "CurveItem.h"
#include "DocumentText.h"
#include "ImageItem.h"
#include "ShapeItem.h"
#include "ShapeItem3.h"
#include "TextItem.h"
#include "bedrock/Bedrock.h"

namespace inkboard {

namespace {

// Empty text adds no text node, so the element is left with no content at all rather than an empty
// one.
void setElementText(TiXmlElement& element, const std::string& text)
{
    if (!text.empty()) element.LinkEndChild(new TiXmlText(text.c_str()));
}

// Position of picture in one of the shared picture lists, or -1 when the picture is null or not in
// the list; with the list {p0, p1, p2} and picture p1 the result is 1.
template <std::size_t N>
int indexIn(const std::array<const Picture*, N>& list, const Picture* picture)
{
    const auto it = std::find(list.begin(), list.end(), picture);
    return picture && it != list.end() ? static_cast<int>(it - list.begin()) : -1;
}

// The four style attributes that curves and shapes share, in this order; the width is truncated to
// an integer and the colour is written as hex text.
void writeStyle(TiXmlElement& element, const char* type, int kind, const char* widthName, float width,
                const char* colourName, std::uint32_t colour)
{
    element.SetAttribute("type", type);
    element.SetAttribute("subtype", kind);
    element.SetAttribute(widthName, truncateToInt(width));
    element.SetAttribute(colourName, colorToHex(colour).c_str());
}

}  // namespace

// Every value goes through truncateToInt, so fractions are dropped: a centre at 10.7 is written as
// 10. Each item kind's writer calls this first, so these attributes lead its element.
bool GraphicsItem::saveXml(TiXmlElement& element, DocumentWriter&) const
{
    element.SetAttribute("centerX", truncateToInt(center_.x));
    element.SetAttribute("centerY", truncateToInt(center_.y));
    element.SetAttribute("width", truncateToInt(width_));
    element.SetAttribute("height", truncateToInt(height_));
    element.SetAttribute("rotate", truncateToInt(rotation_));
    element.SetAttribute("flags", static_cast<int>(flags_));
    return true;
}

bool CurveItem::saveXml(TiXmlElement& element, DocumentWriter& writer) const
{
    GraphicsItem::saveXml(element, writer);
    writeStyle(element, "curve", kind_, "penWidth", penWidth_, "penColor", colour_);
    const SharedPictures& shared = sharedPictures();
    // Only stamp and texture pens refer to a picture, by its index in the matching shared list; a
    // picture not found there gives -1, and then no "image" attribute is written.
    const int image = kind_ == kPenStamp     ? indexIn(shared.stampImages, picture_)
                      : kind_ == kPenTexture ? indexIn(shared.textureImages, picture_)
                                             : -1;
    if (image >= 0) element.SetAttribute("image", image);
    // The points become the element's text; an empty point list leaves the element without text.
    setElementText(element, pointsToText(points_));
    return true;
}

bool ShapeItem::saveXml(TiXmlElement& element, DocumentWriter& writer) const
{
    GraphicsItem::saveXml(element, writer);
    writeStyle(element, "shape", kind_, "shapeWidth", penWidth_, "shapeColor", colour_);
    setElementText(element, pointsToText(points_));
    return true;
}

// A solid is kept as a shape of its kind without points: its box is all it
// is drawn from.
bool ShapeItem3::saveXml(TiXmlElement& element, DocumentWriter& writer) const
{
    // Unlike ShapeItem::saveXml, no points and no element text are written. Both use the "shape"
    // type, so reading tells them apart only by the subtype, through isSolidShape.
    GraphicsItem::saveXml(element, writer);
    writeStyle(element, "shape", kind_, "shapeWidth", penWidth_, "shapeColor", colour_);
    return true;
}

bool TextItem::saveXml(TiXmlElement& element, DocumentWriter& writer) const
{
    GraphicsItem::saveXml(element, writer);
    element.SetAttribute("type", "text");
    // The font name and the content are converted from wide strings with wstr2str; the three
    // styles are written as 1 or 0.
    element.SetAttribute("fontName", bedrock::wstr2str(fontName_).c_str());
    element.SetAttribute("fontSize", fontSize_);
    element.SetAttribute("align", alignment_);
    element.SetAttribute("italic", italic_ ? 1 : 0);
    element.SetAttribute("bold", bold_ ? 1 : 0);
    element.SetAttribute("underline", underline_ ? 1 : 0);
    element.SetAttribute("textColor", colorToHex(colour_).c_str());
    setElementText(element, bedrock::wstr2str(text_));
    return true;
}

// A picture without its file name parts is left as an empty element, which
// opening skips; one whose file cannot be stored fails the save.
bool ImageItem::saveXml(TiXmlElement& element, DocumentWriter& writer) const
{
    if (!picture_ || md5_.empty() || suffix_.empty()) return true;
    // The name is the MD5, a dot, then the suffix: an md5 of "abc" with suffix "png" gives
    // "abc.png", so the same picture placed twice maps to one file name.
    const std::string fileName = md5_ + "." + bedrock::wstr2str(suffix_);
    // The picture is stored before any attribute is set; a failure returns false, and
    // Page::saveXml stops at the first item that returns false.
    if (!writer.storePicture(*this, fileName)) return false;
    setElementText(element, fileName);
    GraphicsItem::saveXml(element, writer);
    // "type" is set only once the file is stored, so an element whose picture was skipped above
    // carries no type.
    element.SetAttribute("type", "image");
    return true;
}

}  // namespace inkboard
