// The pen overlay's redraw at 1920 x 1080, off screen: BrushWnd::present with
// a 200-point stroke in progress over 1000 finished strokes, against the same
// over none. Finished strokes live in the back buffer, so the two should cost
// the same (target: ratio at most 1.1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include <QApplication>

#include "net/AppContext.h"
#include "ui/BrushWnd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStrokePoints = 200;
constexpr int kFinishedStrokes = 1000;
constexpr int kPresents = 60;
constexpr int kRounds = 6;

castora3::UiState uiState;
std::int64_t now = 0;

castora3::OverlayEnv benchEnv()
{
    castora3::OverlayEnv env;
    env.screenSize = [] { return plat::ScreenSize{1920, 1080}; };
    env.report = [](const char*, int) {};
    env.nowMs = [] { return now; };  // never advances: moves add points without redrawing
    env.brushSize = [] { return 5; };
    env.ui = &uiState;
    return env;
}

// A wandering line of n points across the screen, from the phone's pen.
void drawWith(castora3::BrushWnd& w, std::mt19937& random, int n, bool finish)
{
    std::uniform_int_distribution<int> x(0, 1919), y(0, 1079), step(-40, 40);
    int px = x(random), py = y(random);
    w.remotePen(px, py, true, false);
    for (int i = 1; i < n; ++i) {
        px = std::clamp(px + step(random), 0, 1919);
        py = std::clamp(py + step(random), 0, 1079);
        w.remotePen(px, py, false, false);
    }
    if (finish)
        w.remotePen(px, py, false, true);
}

// Milliseconds per present with the round's 200-point stroke in progress.
double presentMs(castora3::BrushWnd& w, int finished, unsigned seed)
{
    w.show(true);  // an empty drawing
    std::mt19937 earlier(seed + 1000);
    for (int i = 0; i < finished; ++i)
        drawWith(w, earlier, 20, true);
    std::mt19937 same(seed);
    drawWith(w, same, kStrokePoints, false);
    const auto start = Clock::now();
    for (int i = 0; i < kPresents; ++i)
        w.present();
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    return spent.count() / kPresents;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    castora3::BrushWnd w(benchEnv());

    // Interleaved rounds, best of each: a busy machine makes single runs noisy.
    double over = 1e9;
    double none = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // Each goes first in every other round.
        if (round % 2 == 0)
            none = std::min(none, presentMs(w, 0, 7u + round / 2));
        over = std::min(over, presentMs(w, kFinishedStrokes, 7u + round / 2));
        if (round % 2 == 1)
            none = std::min(none, presentMs(w, 0, 7u + round / 2));
    }
    std::printf("BrushWnd::present at 1920x1080, %d-point stroke in progress (best of %d rounds of %d)\n",
                kStrokePoints, kRounds, kPresents);
    std::printf("  over no finished strokes:   %.3f ms\n", none);
    std::printf("  over %d finished strokes: %.3f ms\n", kFinishedStrokes, over);
    std::printf("  ratio: %.3f (target at most 1.1)\n", over / none);
    return over / none <= 1.1 ? 0 : 1;
}
