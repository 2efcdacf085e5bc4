// The worker side of document import and PDF export: the wait dialog (only
// the worker ends it, even one that finished before it came up), the
// converters started from a fake converter folder (their arguments, pages
// taken in name order, failures), and the PDF writer read back with PoDoFo
// and pdftoppm, with a failing export keeping the file it was to replace.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTimer>
#include <podofo/podofo.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "BoardTestSupport.h"
#include "ConverterTokens.h"
#include "bedrock/Bedrock.h"
#include "export/DocumentImport.h"
#include "export/PdfWriter.h"
#include "export/WaitWnd.h"
#include "platform/Process.h"

using namespace inkboard;
using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// Reduces each path to its last component, so that order and names can be compared without the
// per-process temporary folder; e.g. "/tmp/x/work/pagerip/page-000001.png" becomes
// "page-000001.png".
std::vector<std::string> fileNames(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
    return names;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, so a
// comparison then fails instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a folder under the system temp dir named by process id, so parallel test
// processes never share one. It holds "converters", which is handed to setConverterDir as the fake
// converter folder, and "work", where imports put their pages.
class DocumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        dir = fs::temp_directory_path() / ("inkboard-documents-" + std::to_string(::getpid()));
        fs::create_directories(dir / "converters");
        fs::create_directories(dir / "work");
        setConverterDir((dir / "converters").string());
    }
    void TearDown() override
    {
        // The converter folder is reset before the tree is deleted, so no later test is left
        // pointing at a removed path.
        setConverterDir({});
        fs::remove_all(dir);
    }

    // A converter of the fake folder: a shell script that notes its arguments
    // beside itself ("<name>.args", one a line) and then runs body.
    void converter(const std::string& name, const std::string& body)
    {
        // "$0" is the script's own path, so the arguments land in "<name>.args" in the converters
        // folder, where argsOf reads them; e.g. converter("pagerip", "exit 0") records its
        // arguments and then succeeds.
        const fs::path script = dir / "converters" / name;
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" << body << "\n";
        // owner_all gives read, write and execute to the owner; without the execute bit the script
        // could not be started as a converter.
        fs::permissions(script, fs::perms::owner_all);
    }
    // An empty result means the converter never ran, since each run rewrites its args file; the
    // tests use this to prove that a converter was not started.
    std::vector<std::string> argsOf(const std::string& name)
    {
        std::vector<std::string> args;
        std::ifstream in(dir / "converters" / (name + ".args"));
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }
    // The content only starts like a PDF; the fake converters never read it. Returns the absolute
    // path under dir.
    std::string document(const std::string& name)
    {
        std::ofstream(dir / name) << "%PDF-1.4 not really";
        return (dir / name).string();
    }
    // The call is expected to return true even when conversion yields no pictures; in these tests
    // only a missing input file makes it return false. The page list is returned as filled, with
    // no parent window.
    std::vector<std::string> import(ImportKind kind, const std::string& path)
    {
        std::vector<std::string> pictures;
        EXPECT_TRUE(runDocumentImport(kind, bedrock::str2wstr(path), (dir / "work").string(), nullptr, pictures));
        return pictures;
    }

    fs::path dir;
};

// With no ticks yet another fixed text is shown. Each WM_TIMER tick adds a trailing dot up to
// three and then wraps to none, so five ticks give ".", "..", "...", "" and ".".
TEST_F(DocumentsTest, WaitDialogCountsDotsAndOnlyTheWorkerEndsIt)
{
    WaitWnd wait(nullptr, L"努力加载中");
    EXPECT_EQ(wait.shownText(), QStringLiteral("正在导出， 请等待..."));
    std::vector<QString> shown;
    for (int tick = 0; tick < 5; ++tick) {
        wait.dispatchMessage(plat::WM_TIMER, kWaitTimerId, 0);
        shown.push_back(wait.shownText());
    }
    EXPECT_EQ(shown, (std::vector<QString>{"努力加载中.", "努力加载中..", "努力加载中...", "努力加载中", "努力加载中."}));

    // State shared between the timer callback on the GUI thread and the worker lambda: go, guarded
    // by lock, releases the worker, and stillRunning records the dialog's state before that
    // release.
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    bool stillRunning = false;
    // A zero-delay timer fires once an event loop spins, which here is the modal loop inside
    // runWorker, so the callback finds the dialog already visible. It then tries every way to end
    // the dialog and reads isModalRunning before it lets the worker finish.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "WaitWnd" && w->isVisible()) dialog = w;
        }
        ASSERT_NE(dialog, nullptr);
        for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &e);
        }
        dialog->close();
        plat::postMessage(static_cast<plat::MessageWindow*>(dialog)->id(), plat::WM_CLOSE, 0, 0);
        // Delivers the posted WM_CLOSE now, so isModalRunning is read after the dialog has handled
        // it.
        flushPosted();
        stillRunning = static_cast<plat::MessageWindow*>(dialog)->isModalRunning();
        std::lock_guard<std::mutex> guard(lock);
        go = true;
        released.notify_all();
    });
    // The lambda cannot run on the GUI thread: it blocks until go is set, and go is set only from
    // the timer callback inside the dialog's own loop. So the dialog can end only after the
    // callback has recorded stillRunning.
    WaitWnd::runWorker(nullptr, L"正在导出，请等待", [&] {
        std::unique_lock<std::mutex> guard(lock);
        released.wait(guard, [&] { return go; });
    });
    EXPECT_TRUE(stillRunning) << "Esc, Enter, closing and WM_CLOSE leave the dialog up";
}

// A worker that signals done before run() is called must not leave the dialog waiting: run returns
// kWaitDoneResult at once and the dialog never becomes visible.
TEST_F(DocumentsTest, WorkerDoneBeforeTheDialogComesUpIsNotWaitedFor)
{
    WaitWnd early(nullptr, L"x");
    early.signalDone();
    EXPECT_EQ(early.run(), kWaitDoneResult);
    EXPECT_FALSE(early.isVisible());

    // A converter that is not there fails at once, likely before the dialog shows.
    EXPECT_TRUE(import(ImportKind::pdfOrXps, document("a.pdf")).empty());
}

TEST_F(DocumentsTest, ConverterGetsAbsolutePathsAndItsTokenAndPagesComeInNameOrder)
{
    // The script writes its pages out of name order (10, 2, 1, 3) and also makes a subfolder, so
    // the result checks both sorting and that a folder is not taken for a page.
    converter("pagerip", "for n in 000010 000002 000001 000003; do echo $n > \"$2/page-$n.png\"; done\n"
                         "mkdir \"$2/folder\"");
    fs::create_directories(dir / "work" / "pagerip");
    // A page left over from an earlier import sits in the output folder; it must not appear among
    // the new pictures.
    std::ofstream(dir / "work" / "pagerip" / "page-000099.png") << "from the last import";
    const fs::path before = fs::current_path();
    // Run from dir with a relative name beginning with a dash: the converter must still receive
    // the absolute path of the file.
    fs::current_path(dir);
    document("-r.pdf");
    const std::vector<std::string> pictures = import(ImportKind::pdfOrXps, "-r.pdf");
    fs::current_path(before);
    EXPECT_EQ(fileNames(pictures),
              (std::vector<std::string>{"page-000001.png", "page-000002.png", "page-000003.png", "page-000010.png"}));
    // Argument order is the input path, then the output folder work/pagerip, then the converter's
    // token.
    EXPECT_EQ(argsOf("pagerip"), (std::vector<std::string>{(dir / "-r.pdf").string(),
                                                            (dir / "work" / "pagerip").string(),
                                                            siblings::kPageRipToken}));
}

TEST_F(DocumentsTest, OfficeDocumentGoesThroughDocshiftThenPagerip)
{
    // Docshift writes its PDF to its second argument, work/o2p/temp.pdf, and that same file
    // becomes pagerip's first argument.
    converter("Docshift", "echo '%PDF-1.4' > \"$2\"");
    converter("pagerip", "echo 1 > \"$2/page-000001.png\"");
    const std::string docx = document("lesson.docx");
    EXPECT_EQ(import(ImportKind::office, docx).size(), 1u);
    const std::string pdf = (dir / "work" / "o2p" / "temp.pdf").string();
    EXPECT_EQ(argsOf("Docshift"), (std::vector<std::string>{docx, pdf, siblings::kDocShiftToken}));
    EXPECT_EQ(argsOf("pagerip").front(), pdf);

    // Without the office suite Docshift fails: no page, and pagerip is not asked.
    fs::remove(dir / "converters" / "pagerip.args");
    // The failing Docshift writes to stderr and exits with 3.
    converter("Docshift", "echo 'Docshift: the office suite (LibreOffice) is not installed' >&2; exit 3");
    bedrock::Logger log;
    std::vector<std::string> lines;
    log.setCapture([&](const std::string& line) { lines.push_back(line); });
    // The process log is captured only around the failing import, and it is unset before log goes
    // out of scope at the end of the test.
    bedrock::setProcessLogger(&log);
    EXPECT_TRUE(import(ImportKind::office, docx).empty());
    bedrock::setProcessLogger(nullptr);
    // pagerip.args was removed before this run, so its absence shows pagerip was never started
    // after Docshift failed.
    EXPECT_FALSE(fs::exists(dir / "converters" / "pagerip.args"));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("Docshift failed"), std::string::npos) << lines.front();
}

// A missing input makes the import return false before any converter runs or any wait dialog is
// created.
TEST_F(DocumentsTest, MissingInputShowsNothingAndStartsNothing)
{
    converter("pagerip", "exit 0");
    std::vector<std::string> pictures{"untouched"};
    EXPECT_FALSE(runDocumentImport(ImportKind::pdfOrXps, L"/no/such/file.pdf", (dir / "work").string(), nullptr,
                                   pictures));
    EXPECT_FALSE(fs::exists(dir / "converters" / "pagerip.args"));
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "WaitWnd");
}

// Pages of one colour each, 1920 x 1080, rendered on the writer's helper threads.
QImage colourPage(std::size_t index)
{
    // Hue is index * 50 mod 360, so pages 0 to 6 get hues 0, 50, ... 300 and page 8 wraps to 40;
    // the up to six pages used here all differ.
    QImage page(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor::fromHsv(static_cast<int>(index * 50 % 360), 200, 220));
    return page;
}

TEST_F(DocumentsTest, PdfHasOnePageOfThePictureSizePerBoardPage)
{
    for (const std::size_t count : {5u, 6u}) {
        SCOPED_TRACE(count);
        const fs::path pdf = dir / ("board" + std::to_string(count) + ".pdf");
        // The last argument is the folder for the writer's temporary page pictures; after success
        // it must be left empty.
        const PdfWriteResult result = writePdf(pdf.string(), count, colourPage, (dir / "bmp2png2pdf").string());
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.pagesWritten, static_cast<int>(count));
        EXPECT_TRUE(fs::is_empty(dir / "bmp2png2pdf"));

        PoDoFo::PdfMemDocument document(pdf.string().c_str());
        // Each media box must equal the picture's pixel size, 1920 by 1080.
        ASSERT_EQ(document.GetPageCount(), static_cast<int>(count));
        for (int i = 0; i < document.GetPageCount(); ++i) {
            const PoDoFo::PdfRect box = document.GetPage(i)->GetMediaBox();
            EXPECT_EQ(box.GetWidth(), 1920);
            EXPECT_EQ(box.GetHeight(), 1080);
        }
        // Each page is filled by its picture, in page order.
        if (::access("/usr/bin/pdftoppm", X_OK) != 0) continue;
        // At 9 dpi a 1920 x 1080 point page renders to 1920 * 9 / 72 = 240 by 1080 * 9 / 72 = 135
        // pixels, named p-1.png, p-2.png and so on.
        plat::ProcessOptions options{"/usr/bin/pdftoppm", {"-png", "-r", "9", pdf.string(), (dir / "p").string()}};
        auto process = plat::Process::start(options);
        ASSERT_TRUE(process && process->wait(60000) && process->exitCode() == 0);
        for (std::size_t i = 0; i < count; ++i) {
            const QImage page(QString::fromStdString((dir / ("p-" + std::to_string(i + 1) + ".png")).string()));
            ASSERT_FALSE(page.isNull());
            EXPECT_EQ(page.size(), QSize(240, 135));
            const QColor want = colourPage(i).pixelColor(0, 0);
            // The centre sample (120, 67) must match the page's fill colour within 2 per channel,
            // which checks both the content and the page order.
            const QColor got = page.pixelColor(120, 67);
            EXPECT_NEAR(got.red(), want.red(), 2);
            EXPECT_NEAR(got.green(), want.green(), 2);
            EXPECT_NEAR(got.blue(), want.blue(), 2);
        }
        // Renders from this round are removed so the next count starts with none in dir.
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind("p-", 0) == 0) fs::remove(entry.path());
        }
    }
}

TEST_F(DocumentsTest, FailedExportKeepsTheFileItWasToReplace)
{
    const fs::path target = dir / "lesson.pdf";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        PageRenderer render;
    };
    // One case renders only null images; the other puts a plain file where the temporary folder
    // must be made. In both the old target content must survive byte for byte.
    const std::vector<Case> cases = {
        {"no page can be rendered", [] {}, [](std::size_t) { return QImage(); }},
        {"the page pictures cannot be written",
         [&] { std::ofstream(dir / "bmp2png2pdf") << "a file where the folder should be"; }, colourPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(target) << "the lesson exported yesterday";
        c.arrange();
        const PdfWriteResult result = writePdf(target.string(), 6, c.render, (dir / "bmp2png2pdf").string());
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(readFile(target), "the lesson exported yesterday");
        // Removes the blocking file, or the folder a case left, so the next case starts clean.
        fs::remove(dir / "bmp2png2pdf");
    }
    // A target that is a folder cannot be replaced; nothing is left beside it.
    fs::remove(target);
    // A target that is a non-empty folder must survive a failed export. Any entry in dir whose
    // name starts with "." is read as a leftover temporary file.
    fs::create_directories(target / "inside");
    EXPECT_FALSE(writePdf(target.string(), 2, colourPage, (dir / "bmp2png2pdf").string()).ok);
    EXPECT_TRUE(fs::exists(target / "inside"));
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary file left: " << entry.path();
    }
}

TEST_F(DocumentsTest, ExportReplacesAnOldFileWholeAndKeepsUsualPermissions)
{
    const fs::path target = dir / "notes.pdf";
    std::ofstream(target) << std::string(10 << 20, 'x');  // longer than the new document
    ASSERT_TRUE(writePdf(target.string(), 1, colourPage, (dir / "bmp2png2pdf").string()).ok);
    const std::string written = readFile(target);
    // The new file must be a complete PDF with the "%PDF-1.3" header and an "%%EOF" marker.
    EXPECT_EQ(written.rfind("%PDF-1.3", 0), 0u);
    EXPECT_NE(written.find("%%EOF"), std::string::npos);
    // Being shorter than the 10 MiB of old content shows the file was replaced whole, not
    // overwritten in place with the old tail left behind.
    EXPECT_LT(written.size(), 10u << 20);
    // umask(umask(0)) reads the current mask and puts it back; if the mask removes others-read
    // (004), no such bit can be expected on the new file.
    EXPECT_TRUE((fs::status(target).permissions() & fs::perms::others_read) != fs::perms::none ||
                (::umask(::umask(0)) & 004) != 0);
}

}  // namespace
