// The text pane, the page strip and the file menu as real widgets under the
// display, read back from the pictures they push: their layouts, the text
// pane's choices reaching the canvas's text box, the strip's scrolling,
// selection and lazy thumbnails, and the file menu's suffix rules and
// dispatch through a chooser that answers without dialogs, and a save that
// cannot be written.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BoardFixture.h"
#include "BoardTestSupport.h"
#include "bedrock/Bedrock.h"
#include "export/DocumentImport.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/ShapeItem.h"
#include "panes/BoardPalette.h"
#include "panes/PainterMainWnd.h"
#include "panes/PaneFont.h"
#include "panes/PaneMenu.h"
#include "panes/PanePage.h"
#include "view/BoardPrompts.h"
#include "view/GraphicsView.h"
#include "view/MyEdit.h"
#include "view/QtPicture.h"

using namespace inkboard;
using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// Builds a widget-local rectangle from a button's own x, y, width and height, so layout checks can
// compare whole rectangles in one assertion.
QRect rectOf(const FakeButton& b) { return QRect(b.x, b.y, b.width, b.height); }

// Sends a press and a release at the same spot, which the panes treat as a click rather than a
// drag.
void click(QWidget& pane, QPoint at)
{
    press(pane, at.x(), at.y());
    release(pane, at.x(), at.y());
    // Panes answer a click partly through posted messages, so these are run before the caller
    // reads any state.
    flushPosted();
}

// Uses integer halves, so a 33-pixel button at x 45 is hit at x 61.
QPoint centreOf(const FakeButton& b) { return QPoint(b.x + b.width / 2, b.y + b.height / 2); }

// ------------------------------------------------------------------ text pane

class PaneFontTest : public ::testing::Test {
protected:
    // The pane is built anew for each test, so the style list and the pane's choices start fresh
    // every time.
    void SetUp() override
    {
        app();
        // Each style the pane hands out is recorded, so tests can count the handed styles and read
        // the last one.
        pane = std::make_unique<PaneFont>(nullptr, [this](const TextStyle& s) { handed.push_back(s); });
        // Runs the posted slider message, so the first style is already in the list before any
        // test body runs.
        flushPosted();
    }
    // Presses, moves and releases, then runs posted messages, so the slider sees a drag rather
    // than a click.
    void drag(QPoint from, QPoint to)
    {
        press(*pane, from.x(), from.y());
        move(*pane, to.x(), to.y());
        release(*pane, to.x(), to.y());
        flushPosted();
    }
    // Swatch buttons are placed relative to the palette box, so the box origin (327, 4) is added
    // to the button's centre to get pane coordinates.
    QPoint swatch(int index) const
    {
        const FakeButton& b = *pane->paletteBox().buttons()[static_cast<std::size_t>(index)];
        return QPoint(pane->paletteBox().x + b.x + b.width / 2, pane->paletteBox().y + b.y + b.height / 2);
    }
    // Aims at the middle of the slider knob on the slider's centre line, where a press starts a
    // knob drag.
    QPoint knob() const
    {
        const Slider& s = pane->sizeSlider();
        return QPoint(s.knobX() + s.knobSize / 2, s.centreLine());
    }

    // Every style the pane's callback received, oldest first.
    std::vector<TextStyle> handed;
    std::unique_ptr<PaneFont> pane;
};

// Fixed pixel geometry; a layout change in the pane must be matched here.
TEST_F(PaneFontTest, LayoutOnTheCalloutPanel)
{
    EXPECT_EQ(pane->size(), QSize(528, 260));
    const FakeButtonBox& box = pane->paletteBox();
    EXPECT_EQ(QRect(box.x, box.y, box.width, box.height), QRect(327, 4, 201, 240));
    EXPECT_EQ(box.buttons().size(), 30u);
    EXPECT_EQ(rectOf(*box.buttons()[6]), QRect(45, 45, 33, 33));
    // The palette has 30 swatches, and the last one, index 29, carries the frame before any colour
    // is picked.
    EXPECT_EQ(box.framedIndex(), 29) << "the frame stands on black";
    const int xs[] = {6, 44, 82, 120, 158};
    // The five style buttons are 32 pixels square and start 38 pixels apart: 6, 44, 82, 120, 158.
    for (int i = 0; i < PaneFont::styleButtonCount; ++i) {
        EXPECT_EQ(rectOf(pane->styleButton(static_cast<PaneFont::StyleButton>(i))), QRect(xs[i], 6, 32, 32));
    }
    const Slider& s = pane->sizeSlider();
    EXPECT_EQ(QRect(s.x, s.y, s.width, s.height), QRect(6, 56, 315, 10));
    EXPECT_EQ(s.knobSize, 30);
    // The sample text area lies under the slider and left of the palette.
    EXPECT_EQ(pane->sampleRect(), QRect(6, 84, 303, 154));
}

// Uses its own pane so the fixture's flushed first style does not hide the order of events.
TEST_F(PaneFontTest, FirstStyleGoesOutOnceWithTheSlidersFirstValue)
{
    std::vector<TextStyle> early;
    PaneFont fresh(nullptr, [&](const TextStyle& s) { early.push_back(s); });
    // The constructor hands out no style; the first one waits for a posted slider message.
    EXPECT_TRUE(early.empty()) << "nothing before the posted slider message runs";
    flushPosted();
    ASSERT_EQ(early.size(), 1u);
    const TextStyle first = early.front();
    EXPECT_EQ(first.fontName, L"Arial");
    EXPECT_EQ(first.size, 24);
    EXPECT_EQ(first.colour, 0xFF000000u);
    EXPECT_EQ(first.alignment, 0);
    EXPECT_FALSE(first.bold || first.italic || first.underline);
    // Left alignment is checked from the start, which matches alignment 0 in the first style.
    EXPECT_TRUE(fresh.styleButton(PaneFont::alignLeft).isChecked());
}

// Each click on the sample moves to the next font name in a fixed cycle.
TEST_F(PaneFontTest, SampleClicksStepThroughTheFontsAndComeBackToArial)
{
    const QPoint sample = pane->sampleRect().center();
    std::vector<std::wstring> names;
    // Ten clicks go all the way around: after ten steps the name is Arial again, so the cycle has
    // ten names.
    for (int i = 0; i < 10; ++i) {
        click(*pane, sample);
        names.push_back(pane->style().fontName);
    }
    // The first click gives the name that follows Arial in the cycle.
    EXPECT_EQ(names.front(), L"宋体");
    EXPECT_EQ(names[5], L"Times New Roman");
    EXPECT_EQ(names.back(), L"Arial");
    EXPECT_EQ(handed.back().fontName, L"Arial");
    // Eleven styles: the first one from setup plus one for each of the ten clicks.
    EXPECT_EQ(handed.size(), 11u) << "one whole style per change";
}

// The slider maps 0..1 linearly onto 8..72 points.
TEST_F(PaneFontTest, SizeFollowsTheSliderFrom8To72)
{
    // Dragging far past either end holds the knob at the track's limit, so the size stops at 72 or
    // 8.
    drag(knob(), {2000, knob().y()});
    EXPECT_EQ(pane->style().size, 72);
    drag(knob(), {-2000, knob().y()});
    EXPECT_EQ(pane->style().size, 8);
    // At the value 0.5 the size is 8 + 0.5 × (72 − 8) = 40.
    pane->sizeSlider().setValue(0.5f);
    flushPosted();
    EXPECT_EQ(pane->style().size, 40);
    EXPECT_EQ(handed.back().size, 40);
}

// Bold and italic each flip on every click, while the three alignment buttons behave as one radio
// group.
TEST_F(PaneFontTest, BoldAndItalicToggleAndAlignmentIsARadioGroup)
{
    FakeButton& bold = pane->styleButton(PaneFont::bold);
    click(*pane, centreOf(bold));
    EXPECT_TRUE(pane->style().bold);
    EXPECT_TRUE(bold.isChecked());
    click(*pane, centreOf(bold));
    EXPECT_FALSE(pane->style().bold);
    EXPECT_FALSE(bold.isChecked());
    click(*pane, centreOf(pane->styleButton(PaneFont::italic)));
    EXPECT_TRUE(handed.back().italic);

    struct Case {
        PaneFont::StyleButton button;
        int alignment;
    };
    // Right, then centre, then left: each step must uncheck the button chosen before it.
    for (const Case c : {Case{PaneFont::alignRight, 2}, Case{PaneFont::alignCentre, 1}, Case{PaneFont::alignLeft, 0}}) {
        click(*pane, centreOf(pane->styleButton(c.button)));
        EXPECT_EQ(pane->style().alignment, c.alignment);
        // Exactly one alignment button is checked after each click.
        for (auto b : {PaneFont::alignLeft, PaneFont::alignCentre, PaneFont::alignRight}) {
            EXPECT_EQ(pane->styleButton(b).isChecked(), b == c.button);
        }
    }
    // After all these clicks no handed style has underline set.
    EXPECT_FALSE(handed.back().underline) << "no control sets underline";
}

// The pane must be shown before redraw pushes a picture that can be read back.
TEST_F(PaneFontTest, ChosenColourShowsInTheSample)
{
    pane->show(true);
    flushPosted();
    // Swatch index 4 of the board palette.
    const int red = 4;  // "#ff2b44"
    click(*pane, swatch(red));
    EXPECT_EQ(pane->style().colour, boardPalette()[red]);
    EXPECT_EQ(handed.back().colour, 0xFFFF2B44u);
    // Redraws after the colour change so the pushed picture shows the new sample.
    pane->redraw();
    const QImage shown = pane->pushedImage();
    const QRect sample = pane->sampleRect();
    int inked = 0;
    // Scans a 200 × 40 block at the top left of the sample, where the text is expected to be
    // drawn.
    for (int y = sample.top(); y < sample.top() + 40; ++y) {
        for (int x = sample.left(); x < sample.left() + 200; ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Counts pixels close to the chosen red; anti-aliased edges are allowed through by the
            // loose bounds.
            inked += c.red() > 200 && c.green() < 90 && c.blue() < 110;
        }
    }
    EXPECT_GT(inked, 50) << "the sample text is drawn in the chosen colour";
    // The colour a swatch is drawn with keeps alpha 0xFE, while the style's colour above is fully
    // opaque (0xFF).
    EXPECT_EQ(pane->paletteBox().buttons()[red]->color >> 24, 0xFEu) << "swatches are drawn with alpha 0xFE";
}

// The same pane inside the real board: its styles reach the canvas's text box.
TEST(PaneFontOnTheBoard, WhiteSwatchReachesTheTextBox)
{
    // The board decodes its pictures through the Qt codec, which is set before the board is built
    // and cleared at the end.
    app();
    setPictureCodec(&qtPictureCodec());
    auto board = std::make_unique<PainterMainWnd>();
    board->showPainter(false, true);
    // The text box exists only after the board has been shown, so the test waits for both
    // conditions.
    processUntil([&] { return board->isVisible() && board->canvas()->textBox() != nullptr; });
    flushPosted();
    PaneFont& pane = *board->textPane();
    MyEdit& box = *board->canvas()->textBox();
    EXPECT_EQ(box.fontName(), L"Arial");
    EXPECT_EQ(box.fontHeight(), 24);
    // Palette index 25 is white; the assertion below checks that before the test relies on it.
    const int white = 25;
    const FakeButtonBox& palette = pane.paletteBox();
    const FakeButton& b = *palette.buttons()[white];
    ASSERT_EQ(boardPalette()[white], 0xFFFFFFFFu);
    click(pane, QPoint(palette.x + b.x + b.width / 2, palette.y + b.y + b.height / 2));
    EXPECT_EQ(pane.style().colour, 0xFFFFFFFFu);
    // The text box receives the colour without its alpha byte: 0xFFFFFFFF arrives as 0x00FFFFFF.
    EXPECT_EQ(box.textColor(), 0x00FFFFFFu);
    // Pending board work is drained before the board is destroyed, and the codec is cleared only
    // after that.
    board->drainForDestruction();
    board.reset();
    setPictureCodec(nullptr);
}

// ----------------------------------------------------------------- page strip

class PanePageTest : public ::testing::Test {
protected:
    // The strip's layout follows the shared canvas size, so the test pins it at 1920 × 1080 and
    // restores the old values in TearDown.
    void SetUp() override
    {
        app();
        savedWidth = canvasWidth.load();
        savedHeight = canvasHeight.load();
        canvasWidth.store(1920);
        canvasHeight.store(1080);
        // Selections are posted to the recording window under its id, so tests can read them back.
        strip = std::make_unique<PanePage>(nullptr, board.id);
    }
    // The strip is destroyed before the canvas size is restored, so it never lays out with the
    // restored size.
    void TearDown() override
    {
        strip.reset();
        canvasWidth.store(savedWidth);
        canvasHeight.store(savedHeight);
    }
    // The pages are rebuilt on each call, so the strip always receives fresh Page objects.
    void fill(int count, int height, int current = 0)
    {
        pages.clear();
        for (int i = 0; i < count; ++i) pages.push_back(std::make_unique<Page>());
        // The strip is 342 pixels wide; only the height changes from test to test.
        strip->resize(342, height);
        strip->setPages(pointers(), pages[static_cast<std::size_t>(current)].get());
        strip->show(true);
        flushPosted();
        // Posts made while filling and showing the strip are discarded, so tests see only the
        // posts their own actions cause.
        board.recorder->clear();
    }
    std::vector<Page*> pointers() const
    {
        std::vector<Page*> out;
        for (const auto& p : pages) out.push_back(p.get());
        return out;
    }
    // A delta of −120 is one notch scrolled down; a positive delta scrolls up.
    void wheel(int delta)
    {
        const QPointF at(100, 100);
        QWheelEvent e(at, strip->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(strip.get(), &e);
    }
    // Key presses go straight to the strip, with no focus handling in between.
    void key(int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(strip.get(), &e);
        flushPosted();
    }
    // Only posts to this window are counted; each WM_PAGE_SELECT carries the page index as its
    // first value.
    std::vector<Posted> selections() const { return board.recorder->posts(); }

    // Stands in for the owner that receives the strip's page selections.
    RecordingWindow board;
    std::vector<std::unique_ptr<Page>> pages;
    std::unique_ptr<PanePage> strip;
    int savedWidth = 0, savedHeight = 0;
};

TEST_F(PanePageTest, ThreePagesFitAndTheWheelDoesNothing)
{
    // At 768 pixels, three entries fit with room to spare, so there is nothing to scroll.
    fill(3, 768);
    EXPECT_FALSE(strip->overflows());
    EXPECT_EQ(strip->thumbnailLeft(), 57);
    // Entries start 8 pixels down and repeat every 136 pixels, so page 2 starts at 8 + 2 × 136 =
    // 280.
    EXPECT_EQ(strip->entryTop(2), 8 + 2 * 136);
    wheel(-120);
    EXPECT_EQ(strip->scrollPosition(), 0.0f);
    // The column 17 pixels from the right edge is where the scroll track would be; without
    // overflow it shows the light hatch.
    const QColor trackSpot = strip->pushedImage().pixelColor(342 - 17, 600);
    EXPECT_GT(trackSpot.red(), 0xE0) << "no scroll bar: the hatch shows there";
}

TEST_F(PanePageTest, TenPagesOverflowAndEachWheelStepIsATenth)
{
    // Ten entries of 136 pixels need far more than 600 pixels, so the strip overflows and a scroll
    // bar is drawn.
    fill(10, 600);
    EXPECT_TRUE(strip->overflows());
    const QColor track = strip->pushedImage().pixelColor(342 - 17, 590);
    EXPECT_NEAR(track.red(), 0xC8, 3) << "the track is drawn";
    wheel(-120);
    EXPECT_NEAR(strip->scrollPosition(), 0.1f, 1e-6);
    wheel(-120);
    EXPECT_NEAR(strip->scrollPosition(), 0.2f, 1e-6);
    wheel(120);
    EXPECT_NEAR(strip->scrollPosition(), 0.1f, 1e-6);
    // Twenty more down-steps are far more than needed; the position is held at 1.0 rather than
    // going past it.
    for (int i = 0; i < 20; ++i) wheel(-120);
    EXPECT_EQ(strip->scrollPosition(), 1.0f);
}

// The click lands inside page 2's thumbnail, 100 pixels right of its left edge at 57 and 60 pixels
// below its top.
TEST_F(PanePageTest, ClickingAThumbnailSelectsItsPage)
{
    fill(4, 768);
    const int top = strip->entryTop(2);
    // One click gives exactly one selection post and moves the current index.
    click(*strip, QPoint(57 + 100, top + 60));
    EXPECT_EQ(selections(), (std::vector<Posted>{{WM_PAGE_SELECT, 2, 0}}));
    EXPECT_EQ(strip->currentIndex(), 2);
    const QColor highlight = strip->pushedImage().pixelColor(57 - 8, top + 100);
    EXPECT_GT(highlight.green(), highlight.red() + 20) << "the green highlight moved to it";
    // A click below the last entry selects nothing and posts nothing.
    click(*strip, QPoint(10, 760));  // on no thumbnail: nothing
    EXPECT_EQ(selections().size(), 1u);
}

// Starts on the last page, index 2, to test the lower bound as well as the upper one.
TEST_F(PanePageTest, ArrowsStepWithinThePages)
{
    fill(3, 768, 2);
    // Down on the last page does nothing.
    key(Qt::Key_Down);
    EXPECT_TRUE(selections().empty()) << "Down on the last page";
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    // The third Up, on page 0, posts nothing, so there are only two posts.
    EXPECT_EQ(selections(), (std::vector<Posted>{{WM_PAGE_SELECT, 1, 0}, {WM_PAGE_SELECT, 0, 0}}));
    EXPECT_EQ(strip->currentIndex(), 0);
}

// The press at x 325 falls in the scroll-bar column, 50 pixels below the thumb's top, which starts
// a thumb drag.
TEST_F(PanePageTest, DraggedThumbIsPinnedAtTheEnds)
{
    fill(10, 600);
    const int x = 342 - 17;
    // The grab point stays 50 pixels below the thumb's top for the whole drag.
    press(*strip, x, strip->thumbTop() + 50);
    move(*strip, x, 5000);
    EXPECT_EQ(strip->scrollPosition(), 1.0f);
    move(*strip, x, -5000);
    EXPECT_EQ(strip->scrollPosition(), 0.0f);
    // The test takes the thumb to be 100 pixels tall on a 584-pixel track starting at 8, which
    // leaves 484 pixels of travel. Placing the thumb's top at 8 + 242 puts the pointer at 8 + 50 +
    // 242, half way along.
    move(*strip, x, 8 + 50 + (600 - 16 - 100) / 2);
    EXPECT_NEAR(strip->scrollPosition(), 0.5f, 0.01f);
    // After the release, moves no longer drag the thumb.
    release(*strip, x, 300);
    move(*strip, x, 5000);
    EXPECT_NEAR(strip->scrollPosition(), 0.5f, 0.01f) << "no drag after the release";
}

// Thumbnails are made lazily, only for entries that have been on screen, and each is cached until
// the pages are set again.
TEST_F(PanePageTest, ThumbnailsAreMadeWhenSeenAndKeptUntilTheNextFill)
{
    fill(10, 600);
    // Right after filling, an entry has a thumbnail exactly when it is visible.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(strip->hasThumbnail(i), strip->isEntryVisible(i)) << i;
    EXPECT_FALSE(strip->hasThumbnail(9));
    for (int i = 0; i < 10; ++i) wheel(-120);
    EXPECT_TRUE(strip->hasThumbnail(9));
    EXPECT_TRUE(strip->hasThumbnail(0)) << "kept once made";

    // A page changed while the strip is open keeps its old thumbnail.
    const int top = strip->entryTop(9);
    // Thumbnails are 228 × 128 and sit at x 57, the same left edge as the highlight checks.
    const QRect thumbnail(57, top, 228, 128);
    strip->redraw();
    const QImage before = strip->pushedImage().copy(thumbnail);
    // A 1200 × 800 red rectangle filling much of page 9, enough to change its thumbnail visibly.
    auto shape = std::make_unique<ShapeItem>(RectF{-600, -400, 1200, 800}, nullptr);
    shape->setLocalPoints({{-600, -400}, {600, -400}, {600, 400}, {-600, 400}});
    shape->setStyle(kShapeRectangle, 0xFFFF0000, 60);
    pages[9]->addItem(std::move(shape));
    strip->redraw();
    // Redrawing reuses the cached thumbnail, so the change does not show yet.
    EXPECT_EQ(strip->pushedImage().copy(thumbnail), before);
    // Setting the pages again drops the cached thumbnails but keeps the scroll position.
    strip->setPages(pointers(), pages[0].get());
    EXPECT_NEAR(strip->scrollPosition(), 1.0f, 1e-6) << "the scroll position survives a refill";
    strip->redraw();
    EXPECT_NE(strip->pushedImage().copy(thumbnail), before) << "refilled, the thumbnail shows the change";
}

// ------------------------------------------------------------------ file menu

TEST(FileMenuRules, SuffixesAsSavedAndWhatInsertingDoes)
{
    using filemenu::InsertKind;
    struct Named {
        const wchar_t* chosen;
        const wchar_t* suffix;
        const wchar_t* saved;
    };
    // The suffix is compared without regard to case and only against the last path component:
    // "lesson.txt" gains ".wbd", and "/a.pdf/notes" gains ".pdf".
    for (const Named c : {Named{L"/a/lesson", L"wbd", L"/a/lesson.wbd"}, Named{L"/a/lesson.WBD", L"wbd", L"/a/lesson.WBD"},
                          Named{L"/a/lesson.txt", L"wbd", L"/a/lesson.txt.wbd"}, Named{L"/a/notes.Pdf", L"pdf", L"/a/notes.Pdf"},
                          Named{L"/a/notes", L"pdf", L"/a/notes.pdf"}, Named{L"/a.pdf/notes", L"pdf", L"/a.pdf/notes.pdf"}}) {
        EXPECT_EQ(filemenu::withSuffix(c.chosen, c.suffix), c.saved);
    }
    struct Inserted {
        const wchar_t* path;
        InsertKind kind;
    };
    // Suffixes are matched without regard to case. Only jpg, png, bmp and gif count as pictures,
    // so JPEG gives none. A name without a dot, such as report_pdf, gives none, and so does a path
    // whose dot is only in a folder name.
    for (const Inserted c : {Inserted{L"photo.jpg", InsertKind::picture}, Inserted{L"photo.JPEG", InsertKind::none},
                             Inserted{L"a.PNG", InsertKind::picture}, Inserted{L"a.bmp", InsertKind::picture},
                             Inserted{L"a.Gif", InsertKind::picture}, Inserted{L"report_pdf", InsertKind::none},
                             Inserted{L"r.PDF", InsertKind::pdfOrXps}, Inserted{L"r.xps", InsertKind::pdfOrXps},
                             Inserted{L"d.doc", InsertKind::office}, Inserted{L"d.DOCX", InsertKind::office},
                             Inserted{L"s.pptx", InsertKind::office}, Inserted{L"s.ppt", InsertKind::office},
                             Inserted{L"x.xls", InsertKind::office}, Inserted{L"x.xlsx", InsertKind::office},
                             Inserted{L"x.txt", InsertKind::none}, Inserted{L"/d.jpg/file", InsertKind::none}}) {
        EXPECT_EQ(filemenu::insertKindOf(c.path), c.kind) << std::string(c.path, c.path + std::wcslen(c.path));
    }
}

// Answers the file menu's dialogs from fields set by the test, and records every filter, default
// name, overwrite question and error it is given.
struct ScriptedPrompts : BoardPrompts {
    std::wstring chooseOpenFile(const std::wstring& filter) override
    {
        filters.push_back(filter);
        // An empty answer stands for a cancelled dialog.
        return answer;
    }
    std::wstring chooseSaveFile(const std::wstring& filter, const std::wstring& defaultName) override
    {
        filters.push_back(filter);
        defaults.push_back(defaultName);
        return answer;
    }
    // Records the path the menu asks about, so tests can check which name the question was asked
    // for.
    bool confirmOverwrite(const std::wstring& path) override
    {
        asked.push_back(path);
        return overwrite;
    }
    void showError(const std::wstring& text) override { errors.push_back(text); }

    std::wstring answer;
    bool overwrite = false;
    std::vector<std::wstring> filters, defaults, asked, errors;
};

// A folder this thread cannot write into while the object lives, even as
// root: the folder loses its write bits and the thread its override of them.
class UnwritableFolder {
public:
    // The folder's write bits are taken away first, then the override that would let this thread
    // write anyway.
    explicit UnwritableFolder(fs::path folder) : folder_(std::move(folder))
    {
        fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        // Root would otherwise write into the folder despite its bits, because it holds the
        // override capability.
        setOverride(false);
    }
    // Undoes the constructor in reverse order; only the owner's write bit is added back.
    ~UnwritableFolder()
    {
        setOverride(true);
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    // Only the effective set changes: the permitted set lets it come back.
    static void setOverride(bool on)
    {
        // Version 3 of the header, with pid 0 meaning the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        // If the thread's capabilities cannot be read, nothing is changed.
        if (::syscall(SYS_capget, &header, data) != 0) return;
        // CAP_DAC_OVERRIDE is below 32, so its bit lies in the first word, data[0].
        const std::uint32_t bit = 1u << CAP_DAC_OVERRIDE;
        // A thread that is not permitted the capability cannot gain it, and already writes under
        // the folder bits alone, so nothing needs to change.
        if (!(data[0].permitted & bit)) return;
        // Only the effective bit changes; the permitted set is left alone, which lets the
        // destructor turn the override back on.
        data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
        ::syscall(SYS_capset, &header, data);
    }

    fs::path folder_;
};

// Reads the whole file as bytes; a missing file gives an empty string.
std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PaneMenuTest : public BoardFixture {
protected:
    // Dialogs go to the scripted prompts, and converters are looked up in a folder the test fills
    // with scripts.
    void SetUp() override
    {
        makeBoard("inkboard-menu");
        board->setPrompts(&prompts);
        showBoard(false);
        // The converter folder is cleared in TearDown so other tests do not see these scripts.
        fs::create_directories(dir / "converters");
        setConverterDir((dir / "converters").string());
    }
    void TearDown() override
    {
        setConverterDir({});
        BoardFixture::TearDown();
    }
    // Sets the answer the next dialog will give, then clicks the button, so the dialog it opens
    // returns that path.
    void choose(PaneMenu::Button button, const fs::path& answer)
    {
        prompts.answer = answer.wstring();
        PaneMenu& menu = *board->fileMenu();
        click(menu, centreOf(menu.button(button)));
    }
    // Writes a 40 × 30 red PNG into the test folder and returns its path.
    std::string picture(const std::string& name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(QString::fromStdString((dir / name).string()), "PNG");
        return (dir / name).string();
    }
    // Each script first writes its first argument to "<script>.input", so a test can tell whether
    // the script ran and what file it was given. The body that follows is the converter's real
    // work.
    void converter(const std::string& name, const std::string& body)
    {
        const fs::path script = dir / "converters" / name;
        std::ofstream(script) << "#!/bin/sh\necho \"$1\" > \"$0.input\"\n" << body << "\n";
        // The owner must be able to run the script.
        fs::permissions(script, fs::perms::owner_all);
    }

    ScriptedPrompts prompts;
};

// The five buttons are 36 pixels tall and 53 pixels apart, starting at y 8.
TEST_F(PaneMenuTest, FiveButtonsDownThePanel)
{
    PaneMenu& menu = *board->fileMenu();
    EXPECT_EQ(menu.size(), QSize(164, 283));
    const int ys[] = {8, 61, 114, 167, 220};
    const char* captions[] = {"插入文件", "打开", "保存", "导出为PDF", "退出"};
    for (int i = 0; i < PaneMenu::buttonCount; ++i) {
        const FakeButton& b = menu.button(static_cast<PaneMenu::Button>(i));
        EXPECT_EQ(rectOf(b), QRect(8, ys[i], 148, 36));
        EXPECT_EQ(b.caption, QString::fromUtf8(captions[i]));
        EXPECT_EQ(b.style, FakeButton::iconWithCaption);
        EXPECT_EQ(b.padding, 6);
    }
}

// Each kind of suffix is sent down its own path: pictures are added to the current page, PDFs are
// turned into pages, Office files are turned into a PDF first, and unknown suffixes are ignored.
TEST_F(PaneMenuTest, InsertDispatchesBySuffixGroup)
{
    // Stands in for the PDF page converter: it copies page.png as the first page image into the
    // output folder given as its second argument.
    converter("pagerip", "cp \"$(dirname \"$0\")/../page.png\" \"$2/page-000001.png\"");
    // Stands in for the Office converter: it writes a small PDF to the path given as its second
    // argument.
    converter("Docshift", "echo '%PDF' > \"$2\"");
    picture("page.png");
    std::ofstream(dir / "deck.PDF") << "%PDF";
    std::ofstream(dir / "talk.pptx") << "PK";
    std::ofstream(dir / "report_pdf") << "%PDF";
    picture("photo.JPEG");

    // The insert dialog is opened with the insert filter, and a .jpg becomes one image item on the
    // current page.
    choose(PaneMenu::insertFile, picture("photo.jpg"));
    EXPECT_EQ(prompts.filters.back(), filemenu::kInsertFilter);
    EXPECT_EQ(board->canvas()->page()->imageItems().size(), 1u) << "a picture on the current page";

    // Neither a .JPEG file nor a name without a dot adds a page or an item.
    for (const char* nothing : {"photo.JPEG", "report_pdf"}) {
        choose(PaneMenu::insertFile, dir / nothing);
        EXPECT_EQ(board->pages().size(), 1u) << nothing;
        EXPECT_EQ(board->canvas()->page()->imageItems().size(), 1u) << nothing;
    }
    // Neither ignored file reached the page converter.
    EXPECT_FALSE(fs::exists(dir / "converters" / "pagerip.input"));

    // The PDF's single page, as produced by the converter, is appended after the current page.
    choose(PaneMenu::insertFile, dir / "deck.PDF");
    EXPECT_EQ(board->pages().size(), 2u) << "the PDF's page appended";
    // The Office file becomes one more page, and its record file shows that Docshift ran on it.
    choose(PaneMenu::insertFile, dir / "talk.pptx");
    EXPECT_EQ(board->pages().size(), 3u);
    EXPECT_TRUE(fs::exists(dir / "converters" / "Docshift.input")) << "the Office file went through Docshift";

    // An empty path stands for a cancelled dialog, which changes nothing.
    choose(PaneMenu::insertFile, fs::path());  // cancelled
    EXPECT_EQ(board->pages().size(), 3u);
}

// Whether a file would be replaced is checked against the name with its suffix added, not against
// the name typed in the dialog.
TEST_F(PaneMenuTest, SaveAndExportAddTheirSuffixAndAskBeforeReplacingThatFile)
{
    struct Case {
        PaneMenu::Button button;
        const char* chosen;
        const char* written;
        const wchar_t* filter;
        const wchar_t* suffix;
    };
    const std::vector<Case> cases = {
        {PaneMenu::save, "lesson", "lesson.wbd", filemenu::kBoardFilter, L".wbd"},
        {PaneMenu::save, "lesson.txt", "lesson.txt.wbd", filemenu::kBoardFilter, L".wbd"},
        {PaneMenu::exportPdf, "notes.Pdf", "notes.Pdf", filemenu::kPdfFilter, L".pdf"},
        {PaneMenu::exportPdf, "notes", "notes.pdf", filemenu::kPdfFilter, L".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        choose(c.button, dir / c.chosen);
        EXPECT_TRUE(fs::exists(dir / c.written));
        EXPECT_EQ(prompts.filters.back(), c.filter);
        EXPECT_TRUE(prompts.defaults.back().ends_with(c.suffix)) << "a default name of the time and the suffix";
    }
    // None of the four saves hit an existing file, so no overwrite question was asked.
    EXPECT_TRUE(prompts.asked.empty()) << "only new names so far";

    // "notes" again: the dialog asked about "notes", the file is "notes.pdf".
    const auto written = fs::last_write_time(dir / "notes.pdf");
    // Puts a four-byte body in notes.pdf so the test can tell whether the export replaced it.
    std::ofstream(dir / "notes.pdf") << "kept";
    choose(PaneMenu::exportPdf, dir / "notes");
    // The question names notes.pdf, the file that would really be replaced.
    EXPECT_EQ(prompts.asked, std::vector<std::wstring>{(dir / "notes.pdf").wstring()});
    std::ifstream kept(dir / "notes.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    // Once the prompts agree to overwrite, the export replaces the four-byte body with a real PDF.
    prompts.overwrite = true;
    choose(PaneMenu::exportPdf, dir / "notes");
    EXPECT_NE(fs::file_size(dir / "notes.pdf"), 4u);
    (void)written;
}

// A save into a folder that cannot be written reports an error and leaves the old file and the
// folder as they were.
TEST_F(PaneMenuTest, SaveThatCannotBeWrittenIsSaidAndKeepsTheOlderDocument)
{
    const fs::path folder = dir / "locked";
    fs::create_directories(folder);
    const fs::path target = folder / "lesson.wbd";
    std::ofstream(target) << "the older lesson";
    {
        // The folder is unwritable only for this block, so the later save in the same test can
        // succeed.
        const UnwritableFolder locked(folder);
        choose(PaneMenu::save, target);
    }
    // Exactly one error message is reported.
    EXPECT_EQ(prompts.errors, std::vector<std::wstring>{L"保存文件失败"});
    EXPECT_EQ(contentsOf(target), "the older lesson");
    // Only lesson.wbd is in the folder, so the failed save left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing left beside it";

    // Once the folder may be written, the same save replaces it without a word.
    choose(PaneMenu::save, target);
    // No new error is reported, and the file now holds a freshly saved board.
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_NE(contentsOf(target), "the older lesson");
}

// Opening a saved board appends its pages to the current ones; the exit button hides the board and
// tells its owner.
TEST_F(PaneMenuTest, OpenAppendsTheDocumentsPagesAndExitHidesTheBoard)
{
    // Saves the one-page board; the menu adds ".wbd", so the file is two.wbd.
    choose(PaneMenu::save, dir / "two");
    // Opening appends that one page to the existing one, giving two pages.
    choose(PaneMenu::open, dir / "two.wbd");
    EXPECT_EQ(prompts.filters.back(), filemenu::kBoardFilter);
    EXPECT_EQ(board->pages().size(), 2u);

    PaneMenu& menu = *board->fileMenu();
    click(menu, centreOf(menu.button(PaneMenu::exit)));
    flushPosted();
    EXPECT_FALSE(board->isVisible());
    // Exactly one post reaches the owner: WM_DRAWING_BOARD with both values 0.
    EXPECT_EQ(owner.recorder->posts(), (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 0}}));
}

}  // namespace
