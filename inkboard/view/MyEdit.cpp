// MyEdit: the canvas's text box (see MyEdit.h).
#include "MyEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace inkboard {

namespace {

QColor fromColorRef(std::uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

}  // namespace

MyEdit::MyEdit(QWidget* canvas) : QPlainTextEdit(canvas)
{
    setObjectName("MyEdit");
    setFrameStyle(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, fromColorRef(kBackground));
    colours.setColor(QPalette::Text, fromColorRef(textColor_));
    setPalette(colours);
    // Typing fits the box; text the program sets does not (setTextQuietly).
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fitText(); });
    setGeometry(0, 0, 72, 24);
    hide();
    setStyle(fontName_, fontHeight_, bold_, italic_, underline_, textColor_);
}

void MyEdit::setStyle(const std::wstring& fontName, int height, bool bold, bool italic, bool underline,
                      std::uint32_t colorRef)
{
    const bool sameFont = hasFont_ && fontName == fontName_ && height == fontHeight_ && bold == bold_ &&
                          italic == italic_ && underline == underline_;
    fontName_ = fontName;
    fontHeight_ = height;
    bold_ = bold;
    italic_ = italic;
    underline_ = underline;
    textColor_ = colorRef;
    if (!sameFont) {
        // A family the system does not have still gives a font: a fallback.
        QFont font(QString::fromStdWString(fontName));
        font.setPixelSize(std::max(1, height));
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        font.setItalic(italic);
        font.setUnderline(underline);
        setFont(font);
        hasFont_ = true;
    }
    QPalette colours = palette();
    colours.setColor(QPalette::Text, fromColorRef(colorRef));
    setPalette(colours);
    if (isVisible()) viewport()->update();
}

void MyEdit::setAlignment(int alignment)
{
    alignment_ = alignment;
    static constexpr Qt::Alignment kLayouts[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    if (alignment < 0 || alignment > 2) return;
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(kLayouts[alignment]);
    document()->setDefaultTextOption(option);
    if (isVisible()) viewport()->update();
}

void MyEdit::setTextQuietly(const std::wstring& text)
{
    const QSignalBlocker quiet(this);
    setPlainText(QString::fromStdWString(text));
}

// The ink of the text with "hg" after it (so even an empty box or a line of
// capitals is as tall as a line with an ascender and a descender), line
// under line, and half the font height more. The box is never narrower than
// its longest line with the caret: the text item wraps at that width, and a
// narrower box would make it break the line's last word onto a line of its own.
// Nor is it shorter than its lines as it lays them out: in a face whose lines
// are tall for their ink (CJK faces, some stand-ins for "Arial") the box
// would scroll its first line out of sight as the lines add up.
QSize MyEdit::fittedSize() const
{
    const QStringList lines = (toPlainText() + "hg").split('\n');
    const QFontMetricsF metrics(font());
    QPainterPath ink;
    qreal widest = 0;
    for (int i = 0; i < lines.size(); ++i) {
        ink.addText(QPointF(0, metrics.ascent() + i * metrics.lineSpacing()), font(), lines[i]);
        widest = std::max(widest, metrics.horizontalAdvance(lines[i]));
    }
    const QRectF bounds = ink.boundingRect();
    const int width = std::max(static_cast<int>(bounds.width()), static_cast<int>(std::ceil(widest)) + cursorWidth());
    const int height = std::max(static_cast<int>(bounds.height()) + fontHeight_ / 2, linesHeight());
    return QSize(width, height);
}

int MyEdit::linesHeight() const
{
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    qreal height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        height += layout->blockBoundingRect(block).height();
    }
    return static_cast<int>(std::ceil(height));
}

void MyEdit::fitText()
{
    resize(fittedSize());
    // The content never scrolls inside the box: it is always as big as its text.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    show();
}

void MyEdit::showAt(int x, int y)
{
    move(x, y);
    fitText();
    raise();
    setFocus(Qt::OtherFocusReason);
}

}  // namespace inkboard
