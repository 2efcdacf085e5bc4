// The real board with its toolbar, panes and text box under the display:
// the text box from click to text item (typed or sent by the phone), the
// owner's request for text, the pictures the panes push, pen and shape
// choices reaching the canvas, and documents through the library's own
// picture codec (a GIF kept as it was, text drawn in a fallback font).
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTextDocument>
#include <filesystem>
#include <fstream>

#include "BoardFixture.h"
#include "BoardTestSupport.h"
#include "bedrock/Bedrock.h"
#include "model/BoardDocument.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/Parcel.h"
#include "model/TextItem.h"
#include "model/TextStyle.h"
#include "panes/BoardFile.h"
#include "panes/PainterMainWnd.h"
#include "panes/PaneBrush.h"
#include "panes/PaneShape.h"
#include "panes/PaneToolbar.h"
#include "view/GraphicsView.h"
#include "view/MyEdit.h"
#include "view/QtGraphics.h"
#include "view/QtPicture.h"

using namespace inkboard;
using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// A 1 x 1 red GIF: Qt reads GIF but cannot write it.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                       "\x00\x02\x02D\x01\x00;",
                       35);

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, since
// the stream ends at once.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before the next line reads them.
void writeAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every test starts from a board shown without its toolbar request, with the recorder emptied by
// showBoard, so message counts start at zero.
class BoardPanesTest : public BoardFixture {
protected:
    void SetUp() override
    {
        makeBoard("inkboard-panes");
        // box() dereferences textBox() unchecked, so set-up waits until the canvas has made it.
        showBoard(false, [&] { return canvas()->textBox() != nullptr; });
    }

    GraphicsView* canvas() const { return board->canvas(); }
    MyEdit& box() const { return *canvas()->textBox(); }
    Page& page() const { return *canvas()->page(); }
    void clickCanvas(int x, int y)
    {
        // Press and release at one point make a click; flushPosted then runs what the board posted
        // in reply.
        press(*canvas(), x, y);
        release(*canvas(), x, y);
        flushPosted();
    }
    // Sends only key presses, no releases, straight to the box.
    void type(const QString& text)
    {
        for (QChar c : text) {
            // '\n' becomes Return with the text "\r"; any other character uses its upper-case code
            // as the key, so 'a' goes as Qt::Key_A (0x41) carrying "a".
            const int key = c == '\n' ? Qt::Key_Return : c.toUpper().unicode();
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, c == '\n' ? QString("\r") : QString(c));
            QCoreApplication::sendEvent(&box(), &down);
        }
    }
    // Only the page's text items, in page order; pictures and strokes are skipped.
    std::vector<TextItem*> texts() const
    {
        std::vector<TextItem*> out;
        for (GraphicsItem* item : page().items())
            if (auto* t = dynamic_cast<TextItem*>(item)) out.push_back(t);
        return out;
    }
    // Counts text requests posted to the recording owner since showBoard cleared it.
    std::size_t textRequests() const { return owner.recorder->count(WM_BOARD_TEXT_REQUEST); }
    void toText() { canvas()->setMode(kModeText, true); }
};

TEST_F(BoardPanesTest, ClickTypeAndClickElsewhereMakesOneTextItemWhereTheBoxWas)
{
    toText();
    clickCanvas(200, 150);
    ASSERT_TRUE(box().isVisible());
    EXPECT_EQ(box().pos(), QPoint(200, 150));
    EXPECT_EQ(textRequests(), 1u) << "the owner is asked for the text";
    const int emptyWidth = box().width();
    type("abc");
    EXPECT_EQ(box().text(), L"abc");
    EXPECT_GT(box().width(), emptyWidth) << "the box grows with its text";
    const QRect at = box().geometry();

    // A click outside the open box commits it rather than opening another.
    clickCanvas(600, 400);
    EXPECT_FALSE(box().isVisible()) << "the second click only commits";
    ASSERT_EQ(texts().size(), 1u);
    const TextItem* item = texts()[0];
    EXPECT_EQ(item->text(), L"abc");
    const PointF origin = canvas()->origin();
    // The item's centre is the box's middle in page coordinates: a box at x 200, 40 wide, with
    // origin x 0 gives centre x 220.
    EXPECT_EQ(item->center().x, at.x() - origin.x + at.width() * 0.5f);
    EXPECT_EQ(item->center().y, at.y() - origin.y + at.height() * 0.5f);
    EXPECT_EQ(item->width(), float(at.width()));
    EXPECT_EQ(item->height(), float(at.height()));
    EXPECT_EQ(item->fontSize(), 24);
    EXPECT_EQ(item->colour(), 0xFF000000u);
    // A second snapshot from the committing click would make this 3.
    EXPECT_EQ(page().snapshotCount(), 2) << "one snapshot";

    clickCanvas(300, 300);
    EXPECT_TRUE(box().isVisible()) << "the third click opens a box";
    EXPECT_EQ(box().pos(), QPoint(300, 300));
    EXPECT_EQ(box().text(), L"");
    EXPECT_EQ(textRequests(), 2u);
}

TEST_F(BoardPanesTest, TextFromThePhoneReplacesWhatWasTypedAndClosesTheBox)
{
    toText();
    clickCanvas(100, 100);
    type("typed");
    // The text travels as a heap pointer in wParam, as the owner's messages do; the test keeps no
    // copy.
    board->dispatchMessage(WM_INPUT_TEXT, reinterpret_cast<std::uintptr_t>(new std::wstring(L"from the phone")), 0);
    EXPECT_FALSE(box().isVisible());
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0]->text(), L"from the phone");
    // The box is resized to the phone's text before the item takes its size, so item and box
    // widths match afterwards.
    EXPECT_EQ(texts()[0]->width(), float(box().width())) << "fitted to the phone's text first";

    // No box shown: the text is dropped.
    board->dispatchMessage(WM_INPUT_TEXT, reinterpret_cast<std::uintptr_t>(new std::wstring(L"late")), 0);
    EXPECT_EQ(texts().size(), 1u);
    // An empty text closes the box and makes nothing.
    clickCanvas(100, 100);
    ASSERT_TRUE(box().isVisible());
    board->dispatchMessage(WM_INPUT_TEXT, reinterpret_cast<std::uintptr_t>(new std::wstring()), 0);
    EXPECT_FALSE(box().isVisible());
    EXPECT_EQ(texts().size(), 1u);
}

// Whatever face stands in for the family: the Latin face of the set-up, and
// its CJK face, whose lines are tall for their ink. The caret is on the last
// line, and the first stays at the top.
TEST_F(BoardPanesTest, TheBoxIsAsTallAsItsLinesAndLeavingTheToolDropsIt)
{
    // Each pass ends by switching to the pen, which drops the box, so the next family starts with
    // no box and no items.
    for (const wchar_t* family : {L"Arial", L"WenQuanYi Zen Hei"}) {
        SCOPED_TRACE(bedrock::wstr2str(family));
        TextStyle style;
        style.fontName = family;
        board->setTextStyle(style);
        toText();
        clickCanvas(100, 100);
        const QFontMetrics metrics(box().font());
        const int empty = box().height();
        // The caret's bottom lies inside the widget, whose last row is height - 1.
        EXPECT_LE(box().cursorRect().bottom(), empty - 1) << "the empty line shows whole";
        EXPECT_GE(empty, metrics.height()) << "\"hg\" and half the font height";
        EXPECT_LT(empty, 2 * metrics.height());
        type("first\nsecond\nthird");
        // Two added lines should add two line spacings, within 2 pixels for rounding.
        EXPECT_NEAR(box().height() - empty, 2 * metrics.lineSpacing(), 2) << "a line's height for each line";
        EXPECT_LE(box().cursorRect().bottom(), box().height() - 1) << "the last line shows whole";
        // Point (1, 1) maps to the first block only if the box has not scrolled its top line away.
        EXPECT_EQ(box().cursorForPosition(QPoint(1, 1)).blockNumber(), 0) << "the first line shows";
        // The box is at least as wide as its widest line, "second".
        EXPECT_GE(box().width(), metrics.horizontalAdvance("second")) << "the item must not wrap the line";

        canvas()->setMode(kModePen, true);
        EXPECT_FALSE(box().isVisible());
        EXPECT_TRUE(texts().empty()) << "a tool change makes no item";
    }
}

TEST_F(BoardPanesTest, TheTextStyleReachesTheBoxAndTheNextItem)
{
    TextStyle style;
    style.fontName = L"No Such Family";
    style.size = 40;
    style.bold = true;
    style.colour = 0xFF123456;
    style.alignment = 1;
    board->setTextStyle(style);
    // Alignment 1 becomes centred layout in the box as soon as the style is set, before any box
    // opens.
    EXPECT_EQ(box().document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(box().font().pixelSize(), 40);
    // The box reports the colour with its three low bytes reversed and no alpha: 0xFF123456 reads
    // back as 0x563412.
    EXPECT_EQ(box().textColor(), 0x563412u);

    toText();
    clickCanvas(100, 100);
    type("centred");
    clickCanvas(500, 500);
    ASSERT_EQ(texts().size(), 1u);
    const TextItem* item = texts()[0];
    EXPECT_EQ(item->alignment(), 1);
    EXPECT_EQ(item->fontName(), L"No Such Family");
    EXPECT_TRUE(item->bold());
    EXPECT_EQ(item->colour(), 0xFF123456u);

    // An alignment value with no layout mapping is still stored, but the box keeps its previous
    // centred layout.
    style.alignment = 7;
    board->setTextStyle(style);
    EXPECT_EQ(box().alignment(), 7);
    EXPECT_EQ(box().document()->defaultTextOption().alignment(), Qt::AlignHCenter) << "other values leave the layout";
}

TEST_F(BoardPanesTest, WithoutAnOwnerOpeningABoxAsksNobody)
{
    // A zero handle means no owner: the box still opens, but no request is posted.
    ownerHandle.store(0);
    toText();
    clickCanvas(100, 100);
    EXPECT_TRUE(box().isVisible());
    EXPECT_EQ(textRequests(), 0u);
}

// Text in a family the system does not have ("Arial" is no Debian font) is
// drawn all the same.
TEST_F(BoardPanesTest, TextInAnUnknownFamilyDrawsInAFallbackFont)
{
    for (const wchar_t* family : {L"Arial", L"No Such Family"}) {
        // Each pass draws a fresh item, so the unknown family cannot inherit a font from the first
        // pass.
        TextItem item({0, 0, 200, 60}, nullptr);
        item.setText(L"Hello");
        item.setFont(family, 30, false, false, false);
        QImage out(200, 60, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        {
            QPainter painter(&out);
            QtGraphics g(painter);
            // Moves the origin to the middle of the 200 by 60 image.
            g.translate(100, 30);
            item.draw(g);
        }
        // Counts pixels with grey below 100; a font that drew nothing would leave the white fill
        // and a count of 0.
        int dark = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) dark += qGray(out.pixel(x, y)) < 100;
        EXPECT_GT(dark, 50) << bedrock::wstr2str(family);
        EXPECT_EQ(item.fontName(), family) << "the stored name stays";
    }
}

TEST_F(BoardPanesTest, TheToolbarShowsTheChosenToolAndGreysWhatCannotBeUsed)
{
    PaneToolbar& bar = *board->toolbar();
    ASSERT_TRUE(bar.isVisible());
    // The toolbar's pushed picture must match the bar in size, pixel for pixel.
    const QImage shown = bar.pushedImage();
    ASSERT_EQ(shown.size(), bar.size());
    EXPECT_EQ(bar.pushedAlpha(), 254);
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0) << "outside the rounded bar the picture is clear";

    const FakeButton& pen = bar.button(PaneToolbar::pen);
    // One pixel inside the button's corner, unpremultiplied because the picture carries alpha.
    const QRgb corner = qUnpremultiply(shown.pixel(pen.x + 1, pen.y + 1));
    EXPECT_NEAR(qRed(corner), 0xFF, 2) << "the chosen tool's highlight";
    EXPECT_NEAR(qGreen(corner), 0xB3, 2);
    const FakeButton& eraser = bar.button(PaneToolbar::eraser);
    EXPECT_EQ(qUnpremultiply(shown.pixel(eraser.x + 1, eraser.y + 1)) & 0xFFFFFF, 0xFFFFFFu) << "white bar";

    // A disabled undo is drawn grey; enabled, its ink is blue-grey.
    const auto undoIsGrey = [&bar] {
        const QImage image = bar.pushedImage();
        const FakeButton& undo = bar.button(PaneToolbar::undo);
        bool coloured = false, inked = false;
        for (int y = undo.y; y < undo.y + undo.height; ++y)
            for (int x = undo.x; x < undo.x + undo.width; ++x) {
                const QRgb p = qUnpremultiply(image.pixel(x, y));
                if (qGray(p) > 200) continue;
                inked = true;
                coloured = coloured || qBlue(p) - qRed(p) > 8;
            }
        // A button with no ink at all would pass as grey, so ink is required too.
        EXPECT_TRUE(inked);
        return !coloured;
    };
    EXPECT_FALSE(bar.undoEnabled());
    EXPECT_TRUE(undoIsGrey());
    toText();  // any item makes undo possible
    clickCanvas(100, 100);
    type("x");
    clickCanvas(300, 300);
    // A further flush runs what the commit posted, such as the undo state reaching the bar.
    flushPosted();
    EXPECT_TRUE(bar.undoEnabled());
    EXPECT_FALSE(undoIsGrey());
    EXPECT_TRUE(bar.button(PaneToolbar::text).isChecked()) << "the canvas's tool report reached the bar";
}

TEST_F(BoardPanesTest, TheSecondClickOnTheChosenToolOpensItsPaneAboveTheButton)
{
    PaneToolbar& bar = *board->toolbar();
    const FakeButton& pen = bar.button(PaneToolbar::pen);
    const QPoint centre(pen.x + pen.width / 2, pen.y + pen.height / 2);
    // A press and release at the pen button's centre, on the tool already chosen, opens its pane.
    press(bar, centre.x(), centre.y());
    release(bar, centre.x(), centre.y());
    flushPosted();
    PaneBrush& pane = *board->penPane();
    ASSERT_TRUE(pane.isVisible());
    // The target is the button's centre 12 pixels above its top, in screen coordinates.
    const QPoint above = bar.mapToGlobal(QPoint(pen.x + pen.width / 2, pen.y - 12));
    // QRect's bottom is inclusive, so bottom + 1 is the first row below the pane.
    EXPECT_EQ(pane.geometry().bottom() + 1, above.y());
    EXPECT_EQ(pane.geometry().left(), above.x() - pane.width() / 2);

    // The palette frame stands on black, red, in the picture the pane pushed.
    const FakeButtonBox& palette = pane.paletteBox();
    const QRgb frame = qUnpremultiply(pane.pushedImage().pixel(palette.x + palette.frameX, palette.y + palette.frameY + 16));
    EXPECT_NEAR(qRed(frame), 255, 2);
    EXPECT_LT(qGreen(frame), 30);

    // Another window takes the focus (no window manager here: the test says so).
    QEvent deactivate(QEvent::WindowDeactivate);
    // Sent directly to the pane, as no window manager runs here to deactivate it.
    QCoreApplication::sendEvent(&pane, &deactivate);
    EXPECT_FALSE(pane.isVisible());
    EXPECT_TRUE(bar.isVisible()) << "the toolbar stays";
}

TEST_F(BoardPanesTest, PenAndShapeChoicesReachTheCanvas)
{
    // The canvas defaults before any pane is touched.
    EXPECT_EQ(canvas()->penKind(), 0);
    EXPECT_EQ(canvas()->penColour(), 0xFF000000u);
    EXPECT_NEAR(canvas()->penWidth(), 6.0f, 1e-4);

    PaneBrush& pens = *board->penPane();
    pens.popupAt(true, 600, 700);
    const MyButton2& marker = pens.penButton(1);
    // The press lands near the lower edge of the pen's button, 5 pixels above its bottom.
    press(pens, marker.x + 10, marker.y + marker.height - 5);
    release(pens, marker.x + 10, marker.y + marker.height - 5);
    flushPosted();
    EXPECT_EQ(canvas()->penKind(), 1);
    // Only the alpha byte is checked: choosing this pen makes the colour half transparent.
    EXPECT_EQ(canvas()->penColour() >> 24, 0x80u);

    PaneShape& shapes = *board->shapePane();
    shapes.popupAt(true, 600, 700);
    const FakeButton& cube = shapes.shapeButton(13);
    press(shapes, cube.x + 5, cube.y + 5);
    release(shapes, cube.x + 5, cube.y + 5);
    flushPosted();
    EXPECT_EQ(canvas()->shapeKind(), 13);
}

TEST_F(BoardPanesTest, AGifIsStoredAsItCameAndReEncodedOnlyWhenItsFileIsGone)
{
    writeAll(dir / "sent.gif", kGif);
    // The trailing bytes make the file's contents differ from sent.gif, so the two are stored
    // under different names.
    writeAll(dir / "chosen.gif", kGif + "trailing bytes keep it another file");
    board->dispatchMessage(WM_INSERT_IMAGE, reinterpret_cast<std::uintptr_t>(new std::wstring(
                                                bedrock::str2wstr((dir / "sent.gif").string()))),
                           0);
    board->insertImageFile(bedrock::str2wstr((dir / "chosen.gif").string()));
    ASSERT_EQ(page().imageItems().size(), 2u);
    // With both source files gone, saving must work from what the items hold.
    fs::remove(dir / "sent.gif");
    fs::remove(dir / "chosen.gif");

    const std::wstring document = bedrock::str2wstr((dir / "board.wbd").string());
    ASSERT_TRUE(saveBoard(*board, document));
    fs::create_directories(dir / "out");
    // The saved document is an archive that parcel::unzip unpacks into out.
    ASSERT_TRUE(parcel::unzip((dir / "board.wbd").string(), (dir / "out").string()));
    const ImageItem* sent = page().imageItems()[0];
    const ImageItem* chosen = page().imageItems()[1];
    // Entries are named by each item's md5 with the .gif extension.
    EXPECT_EQ(readAll(dir / "out" / (sent->md5() + ".gif")), kGif) << "the bytes as they came";
    const std::string encoded = readAll(dir / "out" / (chosen->md5() + ".gif"));
    // Bytes 1 to 3 of any PNG file read "PNG", though the entry keeps the .gif name.
    EXPECT_EQ(encoded.substr(1, 3), "PNG") << "Qt writes no GIF";

    const std::size_t before = board->pages().size();
    ASSERT_TRUE(openBoard(document, *board));
    // Opening a document appends its page to the board's pages rather than replacing them.
    ASSERT_EQ(board->pages().size(), before + 1);
    const auto reopened = board->pages().back()->imageItems();
    ASSERT_EQ(reopened.size(), 2u);
    // The re-encoded entry decodes to a picture 1 pixel wide, the GIF's size.
    EXPECT_EQ(reopened[1]->picture()->width(), 1) << "the re-encoded picture reads back";
}

}  // namespace
