// The whiteboard canvas on a page of 10,000 plain-pen strokes of 50 points
// at 1920 x 1080: a full back-buffer redraw against a plain QPainter loop
// stroking the same cardinal-curve paths with the same pens into an equal
// picture, a pen release (commit and the next paint) against that redraw,
// and the heap growth per stroke, history included, against the same points
// kept in plain vectors. Run by bench/board-bench.sh on its own display.
#include <malloc.h>

#include <QApplication>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bedrock/BedrockGraphics.h"
#include "model/BoardState.h"
#include "model/CurveItem.h"
#include "model/Page.h"
#include "model/StrokeBuilder.h"
#include "platform/Drawing.h"
#include "view/GraphicsView.h"

using namespace inkboard;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStrokes = 10000;
constexpr int kPoints = 50;

struct Stroke {
    std::vector<PointF> points;  // client pixels
    std::uint32_t argb;
    float width;
};

// Random walks: strokes of handwriting size spread over the whole canvas.
std::vector<Stroke> makeStrokes(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(40, kWidth - 40), y(40, kHeight - 40), step(-9, 9);
    std::uniform_int_distribution<int> colour(0, 0xFFFFFF), width(2, 8);
    std::vector<Stroke> strokes(static_cast<std::size_t>(count));
    for (Stroke& s : strokes) {
        PointF p{x(random), y(random)};
        s.points.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            s.points.push_back(p);
            p = {std::clamp(p.x + step(random), 0.0f, float(kWidth)), std::clamp(p.y + step(random), 0.0f, float(kHeight))};
        }
        s.argb = 0xFF000000u | static_cast<std::uint32_t>(colour(random));
        s.width = static_cast<float>(width(random));
    }
    return strokes;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

template <typename F>
double bestOf(int runs, F&& f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, msSince(start));
    }
    return best;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

// Bytes per stroke of a page holding count strokes, history included.
double pageBytesPerStroke(const std::vector<Stroke>& strokes, int count)
{
    const std::size_t before = heapInUse();
    auto page = std::make_unique<Page>();
    for (int i = 0; i < count; ++i) {
        const Stroke& s = strokes[static_cast<std::size_t>(i)];
        page->addItem(buildStroke(s.points, {kWidth / 2.0f, kHeight / 2.0f}, kPenPlain, s.argb, s.width, nullptr, nullptr));
    }
    const double perStroke = double(heapInUse() - before) / count;
    return perStroke;
}

double plainBytesPerStroke(const std::vector<Stroke>& strokes, int count)
{
    const std::size_t before = heapInUse();
    std::vector<std::vector<PointF>> plain;
    for (int i = 0; i < count; ++i) plain.push_back(strokes[static_cast<std::size_t>(i)].points);
    return double(heapInUse() - before) / count;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::vector<Stroke> strokes = makeStrokes(kStrokes, 20240601);

    // Memory first, on a quiet heap.
    const double page1k = pageBytesPerStroke(strokes, 1000);
    const double page10k = pageBytesPerStroke(strokes, kStrokes);
    const double plain10k = plainBytesPerStroke(strokes, kStrokes);

    Page page;
    GraphicsView view(nullptr, 0);
    view.resize(kWidth, kHeight);
    view.setPage(&page);
    view.show();
    // Wait for the window to be mapped: a paint before that draws nothing.
    for (int i = 0; i < 500 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    view.grab();  // the first paint makes the back buffer
    for (const Stroke& s : strokes)
        view.commitItem(buildStroke(s.points, view.origin(), kPenPlain, s.argb, s.width, nullptr, &view));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // The same paths with the same pens into an equal picture, no items.
    QImage plainImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<QPen> pens;
    std::vector<std::vector<QPointF>> plainPoints;
    for (const Stroke& s : strokes) {
        pens.emplace_back(plat::colorFromArgb(s.argb), s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        std::vector<QPointF> q;
        for (PointF p : s.points) q.emplace_back(p.x, p.y);
        plainPoints.push_back(std::move(q));
    }
    std::vector<QPainterPath> paths;
    for (const auto& q : plainPoints) paths.push_back(plat::cardinalCurvePath(q, 0.5));
    const QColor background = bedrock::rgb2color(boardBackground.load());
    auto plainLoop = [&](bool prebuilt) {
        plainImage.fill(background);
        QPainter p(&plainImage);
        p.setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < pens.size(); ++i) {
            p.setPen(pens[i]);
            p.drawPath(prebuilt ? paths[i] : plat::cardinalCurvePath(plainPoints[i], 0.5));
        }
    };
    // Interleaved, so that a busy machine weighs on every figure alike.
    double ours = 1e300, plain = 1e300, plainPrebuilt = 1e300;
    for (int r = 0; r < runs; ++r) {
        ours = std::min(ours, bestOf(1, [&] { view.redrawBackBuffer(); }));
        plain = std::min(plain, bestOf(1, [&] { plainLoop(false); }));
        plainPrebuilt = std::min(plainPrebuilt, bestOf(1, [&] { plainLoop(true); }));
    }
    // Items draw in their own frames, so edge pixels may round differently.
    std::size_t differing = 0;
    const QImage& mine = view.backBuffer();
    for (int y = 0; y < kHeight; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(mine.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(plainImage.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const QRgb u = a[x], v = b[x];
            differing += std::abs(qRed(u) - qRed(v)) > 8 || std::abs(qGreen(u) - qGreen(v)) > 8 ||
                         std::abs(qBlue(u) - qBlue(v)) > 8;
        }
    }

    // A pen release on that page: the commit and the paint that follows; the
    // press and moves before it are the gesture, not timed.
    const Stroke& extra = strokes.front();
    double releaseOnly = 1e300;
    for (int r = 0; r < runs; ++r) {
        view.onLButtonDown(int(extra.points[0].x), int(extra.points[0].y));
        for (int i = 1; i < kPoints; ++i) view.onMouseMove(int(extra.points[i].x), int(extra.points[i].y), 1);
        const auto start = Clock::now();
        view.onLButtonUp(int(extra.points.back().x), int(extra.points.back().y));
        view.repaint();
        releaseOnly = std::min(releaseOnly, msSince(start));
    }

    std::printf("page of %d plain strokes of %d points at %dx%d, best of %d\n", kStrokes, kPoints, kWidth, kHeight, runs);
    std::printf("full back-buffer redraw         %8.1f ms\n", ours);
    std::printf("plain QPainter loop (paths made in the loop) %8.1f ms   ratio %.3f (target <= 1.2)\n", plain, ours / plain);
    std::printf("plain QPainter loop (paths made before)      %8.1f ms   ratio %.3f\n", plainPrebuilt, ours / plainPrebuilt);
    std::printf("pixels off the plain loop's by more than 8 levels: %zu of %d\n", differing, kWidth * kHeight);
    std::printf("pen release (commit + next paint) %8.2f ms   ratio to the redraw %.4f (target <= 0.1)\n", releaseOnly,
                releaseOnly / ours);
    std::printf("heap per stroke, history included: %.0f B at 1,000 strokes, %.0f B at 10,000 (difference %.1f%%, target <= 10%%)\n",
                page1k, page10k, 100.0 * std::fabs(page10k - page1k) / page1k);
    std::printf("same points in plain vectors: %.0f B per stroke   ratio %.3f (target <= 2.0)\n", plain10k, page10k / plain10k);
    return 0;
}
