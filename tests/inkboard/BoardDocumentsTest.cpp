// Import, export and region capture through the real board window: pages
// appended from a fake converter folder, the PDF export on the user-interface
// thread and on its worker (held messages run afterwards in order, the
// canvas frozen meanwhile, the deselected items drawn again), a failing
// export said to the user, and captures confirmed, cancelled, cut short by
// a clear and asked of a hidden board.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTimer>
#include <podofo/podofo.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "BoardFixture.h"
#include "BoardTestSupport.h"
#include "bedrock/Bedrock.h"
#include "export/DocumentImport.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "panes/PainterMainWnd.h"
#include "panes/PanePage.h"
#include "panes/PdfExport.h"
#include "panes/WorkDir.h"
#include "platform/Process.h"
#include "platform/ScreenSource.h"
#include "view/BoardPrompts.h"
#include "view/GraphicsView.h"
#include "view/QtPicture.h"

using namespace inkboard;
using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// Every file question is answered with nothing and every overwrite question with no. Each error
// text is recorded, so tests can compare exactly what the user was told.
struct RecordingPrompts : BoardPrompts {
    std::wstring chooseOpenFile(const std::wstring&) override { return {}; }
    std::wstring chooseSaveFile(const std::wstring&, const std::wstring&) override { return {}; }
    bool confirmOverwrite(const std::wstring&) override { return false; }
    void showError(const std::wstring& text) override { errors.push_back(text); }
    std::vector<std::wstring> errors;
};

// An item whose drawing waits until the test lets it go: the export's worker
// cannot finish before the test has looked at the board meanwhile.
class GateItem : public GraphicsItem {
public:
    GateItem() : GraphicsItem(RectF{-10, -10, 20, 20}, nullptr) {}
    // draw blocks while armed. Whichever thread draws this item, here the export's worker, waits
    // here until release.
    void draw(Graphics& g) override
    {
        std::unique_lock<std::mutex> guard(lock);
        open.wait(guard, [&] { return !armed; });
    }
    void arm()
    {
        std::lock_guard<std::mutex> guard(lock);
        armed = true;
    }
    // The flag is cleared under the lock before notify_all, and wait rechecks its predicate, so a
    // drawer that starts waiting after release does not block.
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        armed = false;
        open.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable open;
    bool armed = false;
};

// Gives the colour of the top-left pixel of the item's picture, or an invalid QColor when the
// picture is not a QtPicture.
QColor colourOf(const ImageItem* item)
{
    const auto* picture = dynamic_cast<const QtPicture*>(item->picture());
    return picture ? picture->image().pixelColor(0, 0) : QColor();
}

// Hidden windows with the same name are skipped, so a window that has already closed never counts.
QWidget* visibleTopLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) return w;
    }
    return nullptr;
}

class BoardDocumentsTest : public BoardFixture {
protected:
    void SetUp() override
    {
        topMost.store(0);
        makeBoard("inkboard-board-documents");
        board->setPrompts(&prompts);
        // Each test gets its own empty converters folder, and the board is pointed at it. TearDown
        // clears that setting and the screen source factory, so later tests get the defaults.
        fs::create_directories(dir / "converters");
        setConverterDir((dir / "converters").string());
        showBoard(true);
    }
    void TearDown() override
    {
        setConverterDir({});
        plat::setScreenSourceFactory({});
        BoardFixture::TearDown();
    }

    // n pages, each with one picture of its own colour.
    void fillPages(int n)
    {
        for (int i = 0; i < n; ++i) {
            // For page i > 0, the previous page is selected and a page is inserted after it. The
            // new page is then selected and given a picture of colours[i]. Pages end up in order
            // 0..n-1 with n-1 current, and n can be at most 7, the number of colours.
            if (i > 0) board->dispatchMessage(WM_PAGE_SELECT, static_cast<std::uintptr_t>(i - 1), 0);
            if (i > 0) board->insertPageAfterCurrent();
            board->dispatchMessage(WM_PAGE_SELECT, static_cast<std::uintptr_t>(i), 0);
            board->insertImageFile(bedrock::str2wstr(picture("p" + std::to_string(i) + ".png", 400, 300, colours[i])));
        }
        // Runs the messages the inserts posted, before any test looks at the pages.
        flushPosted();
    }
    Page* current() const { return board->canvas()->page(); }
    void converter(const std::string& name, const std::string& body)
    {
        const fs::path script = dir / "converters" / name;
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        // Owner read, write and execute rights let the board run the script.
        fs::permissions(script, fs::perms::owner_all);
    }

    const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::gray};
    RecordingPrompts prompts;
};

TEST_F(BoardDocumentsTest, SixPagesExportOnAWorkerWhileTheBoardHoldsItsMessages)
{
    fillPages(6);
    auto gate = std::make_unique<GateItem>();
    GateItem* gateItem = gate.get();
    // Page 2 holds the armed gate and is shown, so the worker stops while drawing page 2 and the
    // timer below runs while the export is still under way.
    board->pages()[2]->addItem(std::move(gate));
    board->dispatchMessage(WM_PAGE_SELECT, 2, 0);
    // The size is taken before the display change posted below, for comparison with the PDF's
    // media box.
    const QSize canvasSize(canvasWidth.load(), canvasHeight.load());

    bool dialogShown = false, held = false, frozen = false;
    int pageMeanwhile = -1;
    gateItem->arm();
    // This fires once the export runs the event loop. A page turn, a page select and a display
    // change are posted while the board is held. The display change packs width and height as 1280
    // | 720 << 16. The current page is then read, and only after that is the gate released so the
    // worker can finish.
    QTimer::singleShot(0, [&] {
        dialogShown = visibleTopLevel("WaitWnd") != nullptr;
        held = board->isHeld();
        frozen = board->canvas()->isFrozen();
        plat::postMessage(board->id(), WM_PAGE_TURN, 1, 0);
        plat::postMessage(board->id(), WM_PAGE_SELECT, 1, 0);
        plat::postMessage(board->id(), plat::WM_DISPLAYCHANGE, 32, 1280 | (720 << 16));
        flushPosted();
        pageMeanwhile = board->currentPageIndex();
        gateItem->release();
    });
    const fs::path pdf = dir / "six.pdf";
    ASSERT_TRUE(exportPdf(pdf.wstring(), *board));
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(held);
    EXPECT_TRUE(frozen);
    EXPECT_EQ(pageMeanwhile, 2) << "no page changed while the worker read the pages";
    // The held turn to 1 and select of 1 ran after the export, so the board ends on page 1. The
    // display change resized it to 1280x720.
    EXPECT_EQ(board->currentPageIndex(), 1) << "the held turn and select ran afterwards, in order";
    EXPECT_EQ(board->size(), QSize(1280, 720));
    EXPECT_FALSE(board->isHeld());
    EXPECT_FALSE(board->canvas()->isFrozen());

    PoDoFo::PdfMemDocument document(pdf.string().c_str());
    ASSERT_EQ(document.GetPageCount(), 6);
    // Page 5 is the last of six. Its media box equals the canvas size from before the display
    // change, so the whole export used the size it started with.
    const PoDoFo::PdfRect box = document.GetPage(5)->GetMediaBox();
    EXPECT_EQ(QSize(static_cast<int>(box.GetWidth()), static_cast<int>(box.GetHeight())), canvasSize);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(BoardDocumentsTest, FivePagesExportAtOnceAndTheDeselectedPictureIsDrawnAgain)
{
    // With five pages the export runs on the user-interface thread and no wait dialog appears,
    // unlike the six-page case above.
    fillPages(5);
    // The picture just inserted is selected: it lives in the top layer only.
    ImageItem* selected = current()->imageItems().front();
    ASSERT_TRUE(selected->isSelected());
    const QPoint centre(board->canvas()->width() / 2, board->canvas()->height() / 2);
    // The back buffer at the centre lacks the selected picture's colour. After the export
    // deselects it, the same pixel must show the colour.
    EXPECT_NE(board->canvas()->backBuffer().pixelColor(centre), colourOf(selected));

    bool dialogShownMeanwhile = false;
    QTimer::singleShot(0, [&] { dialogShownMeanwhile = visibleTopLevel("WaitWnd") != nullptr; });
    const fs::path pdf = dir / "five.pdf";
    ASSERT_TRUE(exportPdf(pdf.wstring(), *board));
    flushPosted();
    EXPECT_FALSE(dialogShownMeanwhile);
    EXPECT_FALSE(selected->isSelected());
    EXPECT_EQ(board->canvas()->backBuffer().pixelColor(centre), colourOf(selected));

    // Each PDF page shows its board page's picture in the middle.
    plat::ProcessOptions options{"/usr/bin/pdftoppm", {"-png", "-r", "9", pdf.string(), (dir / "p").string()}};
    auto process = plat::Process::start(options);
    ASSERT_TRUE(process && process->wait(60000) && process->exitCode() == 0);
    for (int i = 0; i < 5; ++i) {
        const QImage page(QString::fromStdString((dir / ("p-" + std::to_string(i + 1) + ".png")).string()));
        ASSERT_FALSE(page.isNull());
        const QColor got = page.pixelColor(page.width() / 2, page.height() / 2);
        const QColor want = colours[static_cast<std::size_t>(i)];
        EXPECT_NEAR(got.red(), want.red(), 2) << i;
        EXPECT_NEAR(got.green(), want.green(), 2) << i;
        EXPECT_NEAR(got.blue(), want.blue(), 2) << i;
    }
}

TEST_F(BoardDocumentsTest, FailedExportIsSaidAndLeavesTheTargetAsItWas)
{
    fillPages(1);
    const fs::path target = dir / "lesson.pdf";
    // The target path is an existing folder, so the PDF cannot be written. The error text is
    // compared exactly, and the folder and its contents must survive.
    fs::create_directories(target / "kept");
    EXPECT_FALSE(exportPdf(target.wstring(), *board));
    EXPECT_EQ(prompts.errors, std::vector<std::wstring>{L"保存文件失败"});
    EXPECT_TRUE(fs::exists(target / "kept"));
}

TEST_F(BoardDocumentsTest, ImportedPagesComeInNameOrderAfterTheLastPage)
{
    fillPages(4);
    board->dispatchMessage(WM_PAGE_SELECT, 1, 0);
    picture("c.png", 30, 30, Qt::cyan);
    picture("a.png", 10, 10, Qt::red);
    picture("b.png", 20, 20, Qt::green);
    // $2 is the folder the board hands the converter. It receives pictures named page-000010,
    // -000002 and -000003, plus a text file named page-000001. Zero-padded names sort as numbers,
    // so the new pages are red, green, cyan; the text file is skipped.
    converter("pagerip", "d=\"$(dirname \"$0\")/..\"\n"
                         "cp \"$d/c.png\" \"$2/page-000010.png\"; cp \"$d/a.png\" \"$2/page-000002.png\"\n"
                         "cp \"$d/b.png\" \"$2/page-000003.png\"; echo notes > \"$2/page-000001.png\"");
    std::ofstream(dir / "deck.pdf") << "%PDF";
    ASSERT_TRUE(board->runPdfImport((dir / "deck.pdf").wstring()));
    const std::vector<Page*> pages = board->pages();
    ASSERT_EQ(pages.size(), 7u) << "the file that is no picture makes no page";
    // Four pages plus three imported make seven. The new pages go after the last page even though
    // page 1 was current, so the first of them has index 4.
    EXPECT_EQ(board->currentPageIndex(), 4) << "the first new page is shown";
    const std::vector<QColor> expected = {Qt::red, Qt::green, Qt::cyan};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(pages[4 + i]->imageItems().size(), 1u);
        const ImageItem* item = pages[4 + i]->imageItems().front();
        EXPECT_EQ(colourOf(item), expected[i]);
        EXPECT_FALSE(item->isSelected());
        EXPECT_EQ(pages[4 + i]->snapshotCount(), 2) << "one snapshot for the picture";
    }
    // The page strip stays hidden after an import.
    EXPECT_FALSE(board->pageStrip()->isPaneVisible());
}

TEST_F(BoardDocumentsTest, ImportThatGivesNothingAddsNoPage)
{
    fillPages(2);
    std::ofstream(dir / "deck.pdf") << "%PDF";
    std::ofstream(dir / "lesson.docx") << "PK";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<bool()> run;
    };
    // The cases run in order on the same board, and the second removes the script the first wrote.
    // Each import still returns true and adds nothing, leaving two pages with page 1 current. Only
    // the missing input file below returns false.
    const std::vector<Case> cases = {
        {"the converter writes nothing", [&] { converter("pagerip", "exit 4"); },
         [&] { return board->runPdfImport((dir / "deck.pdf").wstring()); }},
        {"the converter is missing (done before the dialog is up)",
         [&] { fs::remove(dir / "converters" / "pagerip"); },
         [&] { return board->runPdfImport((dir / "deck.pdf").wstring()); }},
        {"the office suite is missing", [&] { converter("Docshift", "exit 3"); },
         [&] { return board->runOfficeImport((dir / "lesson.docx").wstring()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_TRUE(c.run());
        EXPECT_EQ(board->pages().size(), 2u);
        EXPECT_EQ(board->currentPageIndex(), 1);
    }
    EXPECT_FALSE(board->runPdfImport((dir / "missing.pdf").wstring()));
}

// Pixel (x, y) of the screen holds x in blue and y in red.
class PatternScreen : public plat::ScreenSource {
public:
    // Pixels are 4 bytes each in blue, green, red, alpha order, 640 to a line. Only the low byte
    // of x and y is kept, so x = 320 stores blue 64.
    PatternScreen() : pixels_(static_cast<std::size_t>(640) * 480 * 4)
    {
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * 640 + x) * 4];
                p[0] = static_cast<std::uint8_t>(x & 0xFF);
                p[1] = 0;
                p[2] = static_cast<std::uint8_t>(y & 0xFF);
                p[3] = 0xFF;
            }
        }
    }
    int width() const override { return 640; }
    int height() const override { return 480; }
    bool capture() override { return true; }
    const std::uint8_t* pixels() const override { return pixels_.data(); }
    int lineSize() const override { return 640 * 4; }

private:
    std::vector<std::uint8_t> pixels_;
};

class BoardCaptureTest : public BoardDocumentsTest {
protected:
    void SetUp() override
    {
        BoardDocumentsTest::SetUp();
        // Captures read this pattern instead of the real display. The saved desktopcapture.png is
        // removed first so a file from an earlier test cannot be mistaken for this one's.
        plat::setScreenSourceFactory([](std::string*) { return std::make_unique<PatternScreen>(); });
        fs::remove(getWorkDir() + "/desktopcapture.png");
    }
    // Runs the capture handler; act is called once the capture window shows.
    void capture(const std::function<void(QWidget& window)>& act)
    {
        // dispatchMessage does not return until the capture ends, and this 5 ms timer still fires
        // meanwhile. It finds the capture window and runs act only once, sampling the board's
        // visibility and shown state at that moment.
        QTimer watch;
        bool acted = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* window = visibleTopLevel("CaptureWnd");
            if (!window || acted) return;
            acted = true;
            hiddenMeanwhile = !board->isVisible();
            shownMeanwhile = isBoardShown();
            act(*window);
        });
        watch.start(5);
        board->dispatchMessage(WM_CAPTURE_REGION, 0, 0);
        EXPECT_TRUE(acted);
    }
    bool isBoardShown() const { return board->isShown(); }

    bool hiddenMeanwhile = false;
    bool shownMeanwhile = false;
};

TEST_F(BoardCaptureTest, ConfirmedRegionEndsSelectedWithTheSelectTool)
{
    ASSERT_EQ(board->canvas()->mode(), kModePen);
    // A double click at the screen centre confirms a region that comes out 320x240.
    capture([](QWidget& window) { mouse(window, QEvent::MouseButtonDblClick, 320, 240); });
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(shownMeanwhile) << "out of sight, the board still counts as shown";
    EXPECT_TRUE(board->isVisible());
    flushPosted();
    const std::vector<ImageItem*> pictures = current()->imageItems();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures.front()->isSelected());
    EXPECT_EQ(board->canvas()->mode(), kModeSelect);
    const auto* picture = dynamic_cast<const QtPicture*>(pictures.front()->picture());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image().size(), QSize(320, 240));
    // Red 120 and blue 160 put the region's top-left at screen pixel (160, 120), which is a
    // 320x240 box centred on the click at (320, 240).
    EXPECT_EQ(picture->image().pixel(0, 0) & 0xFFFFFF, static_cast<QRgb>(120 << 16 | 160));
    EXPECT_EQ(owner.recorder->count(WM_DRAWING_BOARD), 0u) << "the owner is not told of the capture";
}

TEST_F(BoardCaptureTest, EscBringsTheBoardBackWithNothingAdded)
{
    capture([](QWidget& window) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &esc);
    });
    EXPECT_TRUE(board->isVisible());
    EXPECT_TRUE(current()->items().empty());
    flushPosted();
    EXPECT_EQ(owner.recorder->count(WM_DRAWING_BOARD), 0u);
}

TEST_F(BoardCaptureTest, ClearDuringTheCaptureEndsItAndTheBoardStaysHidden)
{
    fillPages(3);
    // Clearing the recorder drops the posts from fillPages, so only the capture's effects are
    // compared.
    owner.recorder->clear();
    capture([&](QWidget&) {
        plat::postMessage(board->id(), WM_BOARD_CLEAR, 0, 0);
        plat::postMessage(board->id(), WM_BOARD_HIDE, 0, 0);  // a second hide changes nothing more
    });
    flushPosted();
    EXPECT_FALSE(board->isVisible());
    EXPECT_FALSE(board->isShown());
    EXPECT_EQ(board->pages().size(), 1u);
    EXPECT_TRUE(current()->items().empty());
    // The clear ended the capture and left one empty page. The owner heard of the hide only once,
    // as 0, 0.
    EXPECT_EQ(owner.recorder->posts(), (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 0}}));

    // Shown again later, it works as before.
    board->showPainter(true, true);
    EXPECT_TRUE(board->isVisible());
}

TEST_F(BoardCaptureTest, ShowAfterAHideThatEndedTheCaptureBringsTheBoardBack)
{
    // A phone closes and opens the board again while the capture runs: the
    // hide ends the capture, the show that follows is not lost.
    capture([&](QWidget&) {
        plat::postMessage(board->id(), WM_BOARD_HIDE, 0, 0);
        // The show is queued so that it runs after the posted hide has ended the capture. The
        // owner then hears 0, 0 for the hide and 0, 1 for the show.
        QTimer::singleShot(0, [&] { board->showPainter(true, true); });
    });
    flushPosted();
    EXPECT_TRUE(board->isVisible());
    EXPECT_TRUE(board->isShown());
    EXPECT_TRUE(current()->items().empty());
    EXPECT_EQ(owner.recorder->posts(), (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 0}, {WM_DRAWING_BOARD, 0, 1}}));
}

TEST_F(BoardCaptureTest, CaptureAskedOfAHiddenBoardDoesNothing)
{
    // The phone closed the board between the toolbar's request and its
    // handling, and opens it again soon after.
    board->dispatchMessage(WM_BOARD_HIDE, 0, 0);
    bool captureShown = false;
    QTimer watch;
    // If a capture window ever appeared, this timer would record it and close it with Escape, so
    // the test still ends.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* window = visibleTopLevel("CaptureWnd");
        if (!window) return;
        captureShown = true;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &esc);
    });
    watch.start(5);
    // The show is queued, so it runs only once events are processed after the capture request has
    // been handled on the hidden board.
    QTimer::singleShot(0, [&] { board->showPainter(true, true); });
    board->dispatchMessage(WM_CAPTURE_REGION, 0, 0);
    flushPosted();
    EXPECT_FALSE(captureShown);
    EXPECT_TRUE(board->isVisible());
    EXPECT_TRUE(board->isShown()) << "the phone is told of the board it sees";
    EXPECT_EQ(owner.recorder->posts(), (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 0}, {WM_DRAWING_BOARD, 0, 1}}));

    board->dispatchMessage(WM_BOARD_HIDE, 0, 0);
    EXPECT_FALSE(board->isVisible()) << "the phone can close it again";
}

TEST_F(BoardCaptureTest, HideBeforeTheCaptureWindowShowsCancelsItAtOnce)
{
    // The hide is still queued when the capture is requested. Afterwards no capture window is
    // visible, the board is hidden, and the owner has heard of the hide once.
    plat::postMessage(board->id(), WM_BOARD_HIDE, 0, 0);
    board->dispatchMessage(WM_CAPTURE_REGION, 0, 0);
    flushPosted();
    EXPECT_EQ(visibleTopLevel("CaptureWnd"), nullptr);
    EXPECT_FALSE(board->isVisible());
    EXPECT_EQ(owner.recorder->posts(), (std::vector<Posted>{{WM_DRAWING_BOARD, 0, 0}}));
}

}  // namespace
