// The whiteboard's documents at 1920 x 1080: the PDF export of a board of
// strokes, shapes, text and photos against img2pdf wrapping the export's own page
// pictures, with the export's peak memory at 10 and at 50 pages; and the
// import of a 50-page A4 PDF, from importPdf to the last page appended,
// against pdftoppm writing the same pages as PNG, with the memory the
// imported pages take against their decoded pictures and file bytes.
// Run by bench/board-documents-bench.sh on its own display.
#include <QApplication>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../tests/siblings/DocumentFixtures.h"
#include "bedrock/Bedrock.h"
#include "export/DocumentImport.h"
#include "export/PdfWriter.h"
#include "model/BoardState.h"
#include "model/CurveItem.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/ShapeBuilder.h"
#include "model/StrokeBuilder.h"
#include "model/TextItem.h"
#include "panes/PainterMainWnd.h"
#include "panes/PdfExport.h"
#include "platform/Process.h"
#include "view/GraphicsView.h"
#include "view/PageRender.h"
#include "view/QtPicture.h"

using namespace inkboard;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Content per exported page on top of its two photos; at 50 pages that makes 7,500 strokes.
constexpr int kStrokesPerPage = 150;
constexpr int kShapesPerPage = 10;
constexpr int kTextsPerPage = 6;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Finds the /proc/self/status line that starts with field and parses the number after it, so
// "VmRSS:   51234 kB" gives 51234; returns -1 when no line matches.
long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Peak memory counts from here on.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Wall time in ms of a child from start to exit, start-up included; returns -1 if it cannot start,
// cannot be waited for or exits non-zero, and the printed ratio then uses that -1.
double runChild(const std::string& program, const std::vector<std::string>& args)
{
    plat::ProcessOptions options{program, args};
    const auto start = Clock::now();
    auto process = plat::Process::start(options);
    if (!process || !process->wait() || process->exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", program.c_str());
        return -1;
    }
    return msSince(start);
}

// A photograph stand-in: smooth gradients under fine noise, so it compresses
// like a photo rather than like flat colour.
std::string writePhoto(const fs::path& dir, int index)
{
    // Seeding with index makes each photo differ but stay the same from run to run.
    std::mt19937 random(static_cast<unsigned>(index));
    std::uniform_int_distribution<int> noise(-12, 12);
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            // Red rises from left to right and green from top to bottom, shifted by 300 rows per
            // index (photo 1's top row has green 63); blue stays within 128 ± 48.
            row[x] = qRgb(std::clamp(x * 255 / 1600 + noise(random), 0, 255),
                          std::clamp((y + index * 300) % 1200 * 255 / 1200 + noise(random), 0, 255),
                          std::clamp(128 + noise(random) * 4, 0, 255));
        }
    }
    const fs::path path = dir / ("photo" + std::to_string(index) + ".jpg");
    photo.save(QString::fromStdString(path.string()), "JPG", 85);
    return path.string();
}

void fillPage(Page& page, const GraphicsView& canvas, const std::vector<std::string>& photos, int index)
{
    // Seeding with 1000 + index makes each page different but repeatable.
    std::mt19937 random(static_cast<unsigned>(1000 + index));
    std::uniform_real_distribution<float> x(60, 1860), y(60, 1020), step(-9, 9);
    std::uniform_int_distribution<int> colour(0, 0xFFFFFF), width(2, 8);
    for (int p = 0; p < 2; ++p) {
        auto image = std::make_unique<ImageItem>(RectF{}, &canvas);
        // Photos are picked in turn, so with 4 photos page 3 uses photos 3 and 0; a photo that
        // fails to load is skipped.
        if (!image->load(bedrock::str2wstr(photos[static_cast<std::size_t>(index + p) % photos.size()]), true, true))
            continue;
        // Shrinks each photo to 45%, so 1600 x 1200 becomes 720 x 540, and sets one left and one
        // right of the centre.
        image->setClampedSize(image->width() * 0.45f, image->height() * 0.45f);
        image->setCenter({p == 0 ? -480.0f : 480.0f, -200.0f});
        page.addItem(std::move(image));
    }
    for (int s = 0; s < kStrokesPerPage; ++s) {
        std::vector<PointF> points;
        PointF at{x(random), y(random)};
        for (int i = 0; i < 40; ++i) {
            points.push_back(at);
            at = {at.x + step(random), at.y + step(random)};
        }
        page.addItem(buildStroke(points, canvas.origin(), kPenPlain, 0xFF000000u | colour(random),
                                 static_cast<float>(width(random)), nullptr, &canvas));
    }
    for (int t = 0; t < kTextsPerPage; ++t) {
        // Six boxes 280 wide at 300 apart, left edges from -900 to 600, in one row.
        auto text = std::make_unique<TextItem>(RectF{-900.0f + 300 * t, 250.0f, 280, 200}, &canvas);
        text->setText(L"Lesson " + std::to_wstring(index + 1) + L": the water cycle, 蒸发与降水, note " +
                      std::to_wstring(t + 1));
        // Bold on every second box and italic on every third.
        text->setFont(L"Arial", 28, t % 2 == 0, t % 3 == 0, false);
        text->setColour(0xFF000000u | static_cast<std::uint32_t>(colour(random)));
        page.addItem(std::move(text));
    }
    for (int s = 0; s < kShapesPerPage; ++s) {
        const PointF a{x(random), y(random)};
        const PointF b{a.x + 160, a.y + 110};
        // Shape kinds cycle through s % 6, b is passed as both the second and the third point, and
        // a null result is skipped.
        if (auto shape = buildShape(s % 6, 0xFF000000u | colour(random), 4.0f, a, b, b, canvas.origin(), &canvas))
            page.addItem(std::move(shape));
    }
}

struct ExportFigures {
    double exportMs = 0;
    double referenceMs = 0;
    // Growth of the peak resident size in kB over the export: VmHWM afterwards minus VmRSS before.
    long peakGrowthKb = 0;
};

// Grows the board to pageCount pages and fills only the empty ones, so calls with 6, 10 and then
// 50 pages reuse the pages filled before and fill only the new ones.
ExportFigures benchExport(PainterMainWnd& board, int pageCount, const std::vector<std::string>& photos, const fs::path& dir)
{
    while (static_cast<int>(board.pages().size()) < pageCount) board.insertPageAfterCurrent();
    const std::vector<Page*> pages = board.pages();
    for (int i = 0; i < pageCount; ++i) {
        if (pages[static_cast<std::size_t>(i)]->items().empty())
            fillPage(*pages[static_cast<std::size_t>(i)], *board.canvas(), photos, i);
    }
    ExportFigures figures;
    const fs::path pdf = dir / ("board" + std::to_string(pageCount) + ".pdf");
    const long before = statusKb("VmRSS:");
    // Resetting the peak just before the export keeps earlier peaks, such as from filling pages,
    // out of the figure.
    resetPeak();
    const auto start = Clock::now();
    if (!exportPdf(pdf.wstring(), board)) std::fprintf(stderr, "export failed\n");
    figures.exportMs = msSince(start);
    figures.peakGrowthKb = statusKb("VmHWM:") - before;

    // The reference wraps the very pictures the export makes of its pages.
    const fs::path pictures = dir / ("pictures" + std::to_string(pageCount));
    fs::create_directories(pictures);
    std::vector<std::string> args;
    for (int i = 0; i < pageCount; ++i) {
        const std::string path = pagePicturePath(pictures.string(), static_cast<std::size_t>(i));
        // Rendering and saving the pictures is outside the timed span; only the img2pdf run is
        // timed for the reference.
        savePagePicture(renderPageBitmap(*pages[static_cast<std::size_t>(i)], canvasWidth.load(), canvasHeight.load(),
                                         boardBackground.load()),
                        path);
        args.push_back(path);
    }
    // img2pdf gets the pictures in page order, followed by -o and the output path.
    args.insert(args.end(), {"-o", (dir / ("reference" + std::to_string(pageCount) + ".pdf")).string()});
    figures.referenceMs = runChild("/usr/bin/img2pdf", args);
    return figures;
}

struct ImportFigures {
    double importMs = 0;
    double referenceMs = 0;
    double growthMb = 0;
    double picturesMb = 0;
};

ImportFigures benchImport(PainterMainWnd& board, const fs::path& dir)
{
    std::vector<fixtures::PdfPage> a4;
    // Fifty A4-sized pages, each one step darker than the one before; page 1 is 0xFFFFFF -
    // 0x030201 = 0xFCFDFE.
    for (int i = 0; i < 50; ++i) a4.push_back({595, 842, 0xFFFFFFu - static_cast<std::uint32_t>(i) * 0x030201u, true});
    const fs::path pdf = dir / "a4.pdf";
    fixtures::writePdf(pdf.string(), a4);

    ImportFigures figures;
    const fs::path reference = dir / "reference-pages";
    fs::create_directories(reference);
    // The reference runs before the import, so the board does not yet hold the imported pages
    // while it runs.
    figures.referenceMs =
        runChild("/usr/bin/pdftoppm", {"-png", "-scale-to", "1920", pdf.string(), (reference / "p").string()});

    const std::size_t pagesBefore = board.pages().size();
    // Growth is the resident size after minus before, not a peak.
    const long before = statusKb("VmRSS:");
    const auto start = Clock::now();
    board.importPdf(pdf.wstring());
    figures.importMs = msSince(start);
    figures.growthMb = (statusKb("VmRSS:") - before) / 1024.0;
    double bytes = 0;
    const std::vector<Page*> pages = board.pages();
    for (std::size_t i = pagesBefore; i < pages.size(); ++i) {
        for (const ImageItem* item : pages[i]->imageItems()) {
            // Each picture counts 4 bytes per pixel plus the bytes of its memoryCopy; a 1000 x
            // 1000 picture counts 4,000,000 bytes before those.
            bytes += double(item->picture()->width()) * item->picture()->height() * 4 + item->memoryCopy().size();
        }
    }
    // A wrong page count is reported but does not stop the run.
    if (pages.size() - pagesBefore != 50) std::fprintf(stderr, "import gave %zu pages\n", pages.size() - pagesBefore);
    figures.picturesMb = bytes / (1024.0 * 1024.0);
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setPictureCodec(&qtPictureCodec());
    setConverterDir(CASTORA_BIN_DIR);
    // Naming the directory by pid keeps runs that overlap from sharing it.
    const fs::path dir = fs::temp_directory_path() / ("board-documents-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> photos;
    for (int i = 0; i < 4; ++i) photos.push_back(writePhoto(dir, i));

    // The import first, on a heap that freed pages cannot have made room on.
    auto board = std::make_unique<PainterMainWnd>();
    board->showPainter(false, true);
    // Waits up to 500 rounds of 10 ms for the window to be exposed.
    for (int i = 0; i < 500 && !(board->windowHandle() && board->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    board->canvas()->grab();  // the first paint publishes the canvas size
    std::printf("canvas %dx%d\n", canvasWidth.load(), canvasHeight.load());
    const ImportFigures imported = benchImport(*board, dir);
    std::printf("import of a 50-page A4 PDF %8.0f ms, pdftoppm -png -scale-to 1920 %8.0f ms, ratio %.2f (target <= 0.5)\n",
                imported.importMs, imported.referenceMs, imported.importMs / imported.referenceMs);
    std::printf("memory growth %.1f MB against %.1f MB of decoded pictures and file bytes, ratio %.2f (target <= 1.2)\n",
                imported.growthMb, imported.picturesMb, imported.growthMb / imported.picturesMb);
    // The board is drained before it is replaced, as it is again before the final reset.
    board->drainForDestruction();

    board = std::make_unique<PainterMainWnd>();
    board->showPainter(false, true);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    board->canvas()->grab();
    // This warm-up export's figures are thrown away.
    benchExport(*board, 6, photos, dir);  // the first export's one-time costs (threads, library set-up)
    const ExportFigures ten = benchExport(*board, 10, photos, dir);
    // Pages 0 to 9 are already filled, so only the 40 new pages get filled here.
    const ExportFigures fifty = benchExport(*board, 50, photos, dir);
    std::printf("export of 10 pages %8.0f ms, img2pdf of its pictures %6.0f ms, ratio %.2f; peak memory +%ld KB\n",
                ten.exportMs, ten.referenceMs, ten.exportMs / ten.referenceMs, ten.peakGrowthKb);
    std::printf("export of 50 pages %8.0f ms, img2pdf of its pictures %6.0f ms, ratio %.2f (target <= 3.0); "
                "peak memory +%ld KB (target: no growth from 10 pages)\n",
                fifty.exportMs, fifty.referenceMs, fifty.exportMs / fifty.referenceMs, fifty.peakGrowthKb);
    board->drainForDestruction();
    board.reset();
    fs::remove_all(dir);
    return 0;
}
