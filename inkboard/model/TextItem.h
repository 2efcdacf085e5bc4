// TextItem: a block of text typed into the canvas's text box or sent by the
// phone. It is drawn at its font size in pixels, wrapped and clipped in its
// box and aligned at the top; resizing changes the box, never the font.
#pragma once

#include <cstdint>
#include <string>

#include "GraphicsItem.h"

namespace inkboard {

class TextItem : public GraphicsItem {
public:
    TextItem(const RectF& box, const CanvasGeometry* canvas);

    void setText(const std::wstring& text) { text_ = text; }
    // The family keeps the name it was given, also when no such font is
    // installed; drawing then falls back to one that is.
    void setFont(const std::wstring& name, int size, bool bold, bool italic, bool underline);
    void setColour(std::uint32_t argb) { colour_ = argb; }
    void setAlignment(int alignment) { alignment_ = alignment; }

    void draw(Graphics& g) override;
    bool saveXml(TiXmlElement& element, DocumentWriter& writer) const override;

    const std::wstring& text() const { return text_; }
    const std::wstring& fontName() const { return fontName_; }
    int fontSize() const { return fontSize_; }
    bool italic() const { return italic_; }
    bool bold() const { return bold_; }
    bool underline() const { return underline_; }
    int alignment() const { return alignment_; }  // 0 left, 1 centre, 2 right
    std::uint32_t colour() const { return colour_; }

private:
    std::wstring text_;
    std::wstring fontName_ = L"Arial";
    int fontSize_ = 18;
    bool italic_ = false;
    bool bold_ = false;
    bool underline_ = false;
    int alignment_ = 0;
    std::uint32_t colour_ = 0xFF000000;
};

}  // namespace inkboard
