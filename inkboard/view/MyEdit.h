// MyEdit: the canvas's text box. The text tool places it where the user
// clicks; it grows with the text typed into it, and its text becomes a text
// item with its font, colour and alignment at its place and size. The item
// draws the text where the box showed it: no frame, no margin, no wrapping.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>
#include <string>

namespace inkboard {

class MyEdit : public QPlainTextEdit {
public:
    static constexpr std::uint32_t kBackground = 0x0064D2A0;  // RGB(160, 210, 100) as a colour reference

    explicit MyEdit(QWidget* canvas);

    // colorRef: 0x00BBGGRR. The font is made again only when one of its own
    // values changed.
    void setStyle(const std::wstring& fontName, int height, bool bold, bool italic, bool underline,
                  std::uint32_t colorRef);
    // 0 left, 1 centre, 2 right lay the lines out so; other values leave the
    // layout as it is. The value is kept in every case.
    void setAlignment(int alignment);
    // Fits the box to its text, places its top-left at (x, y) and shows it with the focus.
    void showAt(int x, int y);
    // Fits the box to its text where it stands, and shows it.
    void fitText();

    std::wstring text() const { return toPlainText().toStdWString(); }
    // Text set by the program: no fitting follows, as it does for typing.
    void setTextQuietly(const std::wstring& text);

    const std::wstring& fontName() const { return fontName_; }
    int fontHeight() const { return fontHeight_; }
    bool bold() const { return bold_; }
    bool italic() const { return italic_; }
    bool underline() const { return underline_; }
    std::uint32_t textColor() const { return textColor_; }
    int alignment() const { return alignment_; }

private:
    QSize fittedSize() const;
    int linesHeight() const;  // of the text as the box lays it out

    std::wstring fontName_ = L"Arial";
    int fontHeight_ = 24;
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    std::uint32_t textColor_ = 0;
    bool hasFont_ = false;
    int alignment_ = 0;
};

}  // namespace inkboard
