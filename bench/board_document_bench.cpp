// Whiteboard documents: saving and opening a 50-page board against the zip
// and unzip tools and a plain picture decode loop on the same files, and
// opening a page of 10,000 strokes against a bare TinyXML parse of its page
// file, with the memory the opened page keeps against the same strokes added
// in a loop. See bench/README.md.
#include <malloc.h>
#include <sys/resource.h>
#include <tinyxml.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "bedrock/Bedrock.h"
#include "model/BoardDocument.h"
#include "model/CanvasGeometry.h"
#include "model/CurveItem.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/Parcel.h"
#include "model/Picture.h"
#include "view/QtPicture.h"

using namespace inkboard;
namespace fs = std::filesystem;

namespace {

// A fixed 1920 x 1080 canvas with its origin at the centre, so items get their geometry without
// any window.
class Canvas : public CanvasGeometry {
public:
    PointF origin() const override { return {960, 540}; }
    int clientWidth() const override { return 1920; }
    int clientHeight() const override { return 1080; }
};

// Steady-clock seconds; only differences between two readings mean anything.
double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// This thread's CPU time, for comparisons that run wholly in this thread:
// other work on a shared machine does not count.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time of this process and of the tools it waited for (zip, unzip).
double processAndChildSeconds()
{
    double total = 0;
    // RUSAGE_CHILDREN covers only children already waited for; std::system waits before it
    // returns, so a whole zip or unzip run is counted once run() is done.
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// Best of several interleaved runs: a busy machine makes single runs noisy.
std::pair<double, double> bestOf(int runs, const std::function<void()>& ours, const std::function<void()>& reference,
                                 double (*clock)() = wallSeconds)
{
    // Times one run with whichever clock was passed in: wall time, thread CPU time, or
    // process-plus-children CPU time.
    const auto time = [clock](const std::function<void()>& run) {
        const double start = clock();
        run();
        return clock() - start;
    };
    // Both start at 1e9 s, so the first run always sets the minimum; ours and the reference
    // alternate within each round, so load during any stretch weighs on both.
    double a = 1e9, b = 1e9;
    for (int i = 0; i < runs; ++i) {
        a = std::min(a, time(ours));
        b = std::min(b, time(reference));
    }
    return {a, b};
}

// Runs the command through the shell; a failing tool is reported on stderr, but the benchmark goes
// on and that run's time still counts.
void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// A photo-like 1920 x 1080 picture: gradients, shapes and grain, different for each seed.
void writePhoto(const std::string& path, int seed)
{
    std::mt19937 random(static_cast<unsigned>(seed));
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Grain of 0..23 per pixel keeps the PNGs from compressing like flat colour, and the
            // seed shifts red and blue so each of the 50 files differs.
            const int grain = static_cast<int>(random() % 24);
            row[x] = qRgb((x / 8 + seed * 13 + grain) & 0xFF, (y / 5 + grain) & 0xFF, ((x + y) / 12 + seed * 7) & 0xFF);
        }
    }
    image.save(QString::fromStdString(path), "PNG");
}

// A random walk of the given number of steps, starting within ±800 across and ±400 down; the
// item's rect is the walk's bounding box, and the points go in through setPoints.
std::unique_ptr<CurveItem> stroke(std::mt19937& random, const Canvas& canvas, int points)
{
    std::uniform_real_distribution<float> at(-800, 800), step(-12, 12);
    PointF p{at(random), at(random) * 0.5f};
    std::vector<PointF> page;
    for (int i = 0; i < points; ++i) {
        page.push_back(p);
        p = p + PointF{step(random), step(random)};
    }
    float x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (PointF q : page) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    auto curve = std::make_unique<CurveItem>(RectF{x0, y0, x1 - x0, y1 - y0}, &canvas);
    curve->setPoints(page);
    // The pen kind is one of 0..3, and the OR forces alpha to 0xFF, so the colour is opaque
    // whatever random bits it gets; the width is 6.
    curve->setPen(static_cast<int>(random() % 4), 0xFF000000 | random(), 6, nullptr);
    return curve;
}

// The bytes glibc's malloc reports as in use; differences between two readings give heap growth.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// Fifty pages, each holding one photo and 200 strokes of 40 points; a save is compared with zip
// and an open with unzip plus picture decoding.
void boardOfFiftyPages(const std::string& dir, const Canvas& canvas)
{
    const std::string photos = dir + "/photos";
    fs::create_directories(photos);
    std::printf("drawing 50 photos...\n");
    for (int i = 0; i < 50; ++i) writePhoto(photos + "/" + std::to_string(i) + ".png", i);

    std::vector<std::unique_ptr<Page>> pages;
    std::mt19937 random(1);
    for (int i = 0; i < 50; ++i) {
        auto page = std::make_unique<Page>();
        auto image = std::make_unique<ImageItem>(RectF{}, &canvas);
        image->load(bedrock::str2wstr(photos + "/" + std::to_string(i) + ".png"), true, true);
        page->addItem(std::move(image));
        for (int s = 0; s < 200; ++s) page->addItem(stroke(random, canvas, 40));
        pages.push_back(std::move(page));
    }
    std::vector<Page*> list;
    for (auto& p : pages) list.push_back(p.get());

    const std::string work = dir + "/work", doc = dir + "/board.wbd";
    // The reference zips what a save zips: the page file and the pictures.
    saveBoard(list, bedrock::str2wstr(doc), work);
    const std::string files = dir + "/files";
    fs::create_directories(files);
    // Unzipping the first save gives the reference exactly the files a save writes.
    parcel::unzip(doc, files);
    std::printf("document: %.1f MB\n", static_cast<double>(fs::file_size(doc)) / 1e6);

    const auto save = bestOf(
        5, [&] { saveBoard(list, bedrock::str2wstr(doc), work); },
        [&] {
            // Removing the old archive makes zip build a new one on every run instead of updating
            // the last one.
            fs::remove(dir + "/ref.zip");
            run("cd '" + files + "' && zip -q -r '" + dir + "/ref.zip' .");
        },
        processAndChildSeconds);
    std::printf("save 50 pages:  ours %.3f s CPU, zip -q -r %.3f s, ratio %.2f (target <= 1.5)\n", save.first,
                save.second, save.first / save.second);

    std::vector<std::string> pictures;
    for (const auto& e : fs::directory_iterator(files))
        if (e.path().extension() == ".png") pictures.push_back(e.path().filename().string());
    const auto open = bestOf(
        5,
        [&] {
            std::vector<std::unique_ptr<Page>> read;
            openBoard(bedrock::str2wstr(doc), work, &canvas, read);
        },
        [&] {
            // Clearing the directory makes each run unpack everything, and -o keeps unzip from
            // asking about overwrites.
            fs::remove_all(dir + "/ref");
            run("unzip -q -o '" + doc + "' -d '" + dir + "/ref'");
            for (const std::string& name : pictures) {
                QImage image(QString::fromStdString(dir + "/ref/" + name));
                if (image.isNull()) std::fprintf(stderr, "cannot decode %s\n", name.c_str());
            }
        },
        processAndChildSeconds);
    std::printf("open 50 pages:  ours %.3f s CPU, unzip -q + decode %.3f s, ratio %.2f (target <= 1.3)\n", open.first,
                open.second, open.first / open.second);
}

// Ten thousand strokes of 30 points saved as one page; opening it is compared with a bare TinyXML
// parse of its page file.
void pageOfTenThousandStrokes(const std::string& dir, const Canvas& canvas)
{
    const std::string work = dir + "/work10k", doc = dir + "/strokes.wbd";
    std::mt19937 random(2);
    std::vector<std::unique_ptr<CurveItem>> made;
    for (int i = 0; i < 10000; ++i) made.push_back(stroke(random, canvas, 30));
    {
        // This page lives only inside the block, so its items are freed before any timing; made
        // stays alive so the strokes can be copied again later.
        Page page;
        for (auto& c : made) {
            // Each copy's rect is rebuilt from the original's centre and size, and setLocalPoints
            // takes the original's points as it reports them.
            auto copy = std::make_unique<CurveItem>(RectF{c->center().x - c->width() / 2, c->center().y - c->height() / 2,
                                                          c->width(), c->height()},
                                                    &canvas);
            copy->setPen(c->kind(), c->colour(), c->penWidth(), nullptr);
            copy->setLocalPoints(c->points());
            page.addItem(std::move(copy));
        }
        saveBoard({&page}, bedrock::str2wstr(doc), work);
    }
    const std::string files = dir + "/files10k";
    fs::create_directories(files);
    parcel::unzip(doc, files);
    // painter.xml is the page file in the unpacked document; the reference parses these same bytes
    // from memory, with no file reading timed.
    std::ifstream in(files + "/painter.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::printf("page file of 10,000 strokes: %.1f MB\n", static_cast<double>(xml.size()) / 1e6);

    const auto open = bestOf(
        7,
        [&] {
            std::vector<std::unique_ptr<Page>> read;
            openBoard(bedrock::str2wstr(doc), work, &canvas, read);
        },
        [&] {
            TiXmlDocument parsed;
            parsed.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
        },
        threadSeconds);
    std::printf("open 10,000 strokes: ours %.3f s CPU, TinyXML parse %.3f s, ratio %.2f (target <= 2.0)\n", open.first,
                open.second, open.first / open.second);

    // Memory the pages keep once opened, against the same strokes added in a loop.
    std::size_t before = heapInUse();
    // read stays alive past the measurement, so the growth is what the opened pages keep.
    std::vector<std::unique_ptr<Page>> read;
    openBoard(bedrock::str2wstr(doc), work, &canvas, read);
    const std::size_t opened = heapInUse() - before;
    before = heapInUse();
    // The direct page is built from the same made strokes in the same way as the saved page, so
    // both sides hold equal content.
    Page direct;
    for (auto& c : made) {
        auto copy = std::make_unique<CurveItem>(
            RectF{c->center().x - c->width() / 2, c->center().y - c->height() / 2, c->width(), c->height()}, &canvas);
        copy->setPen(c->kind(), c->colour(), c->penWidth(), nullptr);
        copy->setLocalPoints(c->points());
        direct.addItem(std::move(copy));
    }
    const std::size_t added = heapInUse() - before;
    std::printf("memory kept: opened %.1f MB, added in a loop %.1f MB, ratio %.2f (target <= 1.2)\n",
                static_cast<double>(opened) / 1e6, static_cast<double>(added) / 1e6,
                static_cast<double>(opened) / static_cast<double>(added));
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt chooses the platform plugin when the application object is built, so this must come
    // first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The library's own codec: pictures decoded (and, for a save, written) as the board does.
    setPictureCodec(&qtPictureCodec());
    // mkdtemp replaces XXXXXX in place with a unique name and creates the directory, so the string
    // must be writable.
    std::string pattern = (fs::temp_directory_path() / "board-bench-XXXXXX").string();
    const std::string dir = ::mkdtemp(pattern.data());
    const Canvas canvas;
    // The 10,000-stroke test runs before the 50-page one.
    pageOfTenThousandStrokes(dir, canvas);
    boardOfFiftyPages(dir, canvas);
    fs::remove_all(dir);
    setPictureCodec(nullptr);
    return 0;
}
