// A page's part of the page file: writing its alive items and reading items
// back by their "type" (see BoardDocument.h). Reading never trusts the file:
// numbers saturate, widths and font sizes are held to what the panes offer,
// and a picture is read only from a plain file name in the Load folder.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "BoardDocument.h"
#include "CurveItem.h"
#include "DocumentText.h"
#include "ImageItem.h"
#include "Page.h"
#include "ShapeItem.h"
#include "ShapeItem3.h"
#include "TextItem.h"
#include "bedrock/Bedrock.h"

namespace inkboard {

namespace {

int intAttribute(const TiXmlElement& e, const char* name) { return intPrefix(e.Attribute(name)); }

std::string textAttribute(const TiXmlElement& e, const char* name)
{
    const char* value = e.Attribute(name);
    return value ? value : "";
}

float widthAttribute(const TiXmlElement& e, const char* name)
{
    return static_cast<float>(std::clamp(intAttribute(e, name), 0, kMaxReadWidth));
}

// What every element carries: the box around its centre and the rotation.
struct Placement {
    RectF box;
    float rotation = 0;
};

Placement placementOf(const TiXmlElement& e)
{
    const long long cx = intAttribute(e, "centerX"), cy = intAttribute(e, "centerY");
    const long long w = intAttribute(e, "width"), h = intAttribute(e, "height");
    // Integer halves: an odd size puts the centre half a pixel from the written one.
    const RectF box{static_cast<float>(cx - w / 2), static_cast<float>(cy - h / 2), static_cast<float>(w),
                    static_cast<float>(h)};
    return {box, static_cast<float>(intAttribute(e, "rotate"))};
}

// Picture names come from the file: only a plain name of a file in the Load folder.
bool plainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

using Reader = std::function<std::unique_ptr<GraphicsItem>(const TiXmlElement&, const Placement&, const DocumentReader&)>;

std::unique_ptr<GraphicsItem> readCurve(const TiXmlElement& e, const Placement& at, const DocumentReader& reader)
{
    auto curve = std::make_unique<CurveItem>(at.box, reader.canvas);
    const int kind = intAttribute(e, "subtype");
    const int image = intAttribute(e, "image");
    const Picture* picture = nullptr;
    if (kind == kPenStamp && image >= 0 && image < static_cast<int>(reader.stampImages.size()))
        picture = reader.stampImages[static_cast<std::size_t>(image)];
    if (kind == kPenTexture && image >= 0 && image < static_cast<int>(reader.textureImages.size()))
        picture = reader.textureImages[static_cast<std::size_t>(image)];
    // The highlighter's alpha comes from its kind.
    curve->setPen(kind, hexToColor(textAttribute(e, "penColor")), widthAttribute(e, "penWidth"), picture);
    curve->setLocalPoints(textToPoints(e.GetText()));
    return curve;
}

std::unique_ptr<GraphicsItem> readShape(const TiXmlElement& e, const Placement& at, const DocumentReader& reader)
{
    const int kind = intAttribute(e, "subtype");
    const std::uint32_t colour = hexToColor(textAttribute(e, "shapeColor"));
    const float width = widthAttribute(e, "shapeWidth");
    if (isSolidShape(kind)) {
        auto solid = std::make_unique<ShapeItem3>(at.box, reader.canvas);
        solid->setStyle(kind, colour, width);
        return solid;
    }
    auto shape = std::make_unique<ShapeItem>(at.box, reader.canvas);
    shape->setStyle(kind, colour, width);
    shape->setLocalPoints(textToPoints(e.GetText()));
    return shape;
}

std::unique_ptr<GraphicsItem> readText(const TiXmlElement& e, const Placement& at, const DocumentReader& reader)
{
    auto text = std::make_unique<TextItem>(at.box, reader.canvas);
    text->setFont(bedrock::str2wstr(textAttribute(e, "fontName")),
                  std::clamp(intAttribute(e, "fontSize"), 1, kMaxReadFontSize), intAttribute(e, "bold") != 0,
                  intAttribute(e, "italic") != 0, intAttribute(e, "underline") != 0);
    text->setColour(hexToColor(textAttribute(e, "textColor")));
    text->setAlignment(intAttribute(e, "align"));
    const char* content = e.GetText();
    text->setText(bedrock::str2wstr(content ? content : ""));
    return text;
}

std::unique_ptr<GraphicsItem> readImage(const TiXmlElement& e, const Placement& at, const DocumentReader& reader)
{
    const char* name = e.GetText();
    if (!name) return nullptr;
    if (!plainFileName(name)) {
        bedrock::logout("whiteboard picture \"%s\" skipped: not a plain file name", name);
        return nullptr;
    }
    auto image = std::make_unique<ImageItem>(at.box, reader.canvas);
    const auto known = reader.loadedPictures.find(name);
    if (known != reader.loadedPictures.end()) {
        image->sharePictureOf(*known->second);
    } else {
        if (!image->load(bedrock::str2wstr(reader.loadDir + "/" + name), false, true)) return nullptr;
        reader.loadedPictures.emplace(name, image.get());
    }
    image->setCenter(at.box.center());
    // A size of 0 or less keeps the picture's own in that dimension.
    const auto side = [](float v) { return v > 0 ? std::min(v, ImageItem::kMaxSide) : -1.0f; };
    image->setSize(side(at.box.width), side(at.box.height));
    return image;
}

const std::map<std::string, Reader>& readers()
{
    static const std::map<std::string, Reader> table = {
        {"curve", readCurve}, {"shape", readShape}, {"text", readText}, {"image", readImage}};
    return table;
}

}  // namespace

bool Page::saveXml(TiXmlElement& element, DocumentWriter& writer) const
{
    for (const GraphicsItem* item : items_) {
        if (!item->isAlive()) continue;
        auto* e = static_cast<TiXmlElement*>(element.LinkEndChild(new TiXmlElement("item")));
        if (!item->saveXml(*e, writer)) return false;
    }
    return true;
}

// The flags are not read: every item read back is permanent.
void Page::loadXml(const TiXmlElement& element, const DocumentReader& reader)
{
    for (const TiXmlElement* e = element.FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* type = e->Attribute("type");
        if (!type) continue;
        const auto found = readers().find(type);
        if (found == readers().end()) continue;
        const Placement at = placementOf(*e);
        std::unique_ptr<GraphicsItem> item = found->second(*e, at, reader);
        if (!item) continue;
        item->setRotation(at.rotation);
        addItem(std::move(item));
    }
}

}  // namespace inkboard
