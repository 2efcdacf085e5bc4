// Whiteboard panes: one redraw of the pen pane while its palette frame
// glides (composition and push of the pane's picture), against a plain
// QPainter loop drawing the pane's background and its 30 swatches into a
// picture of the same size. See bench/README.md.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>

#include "bedrock/BedrockGraphics.h"
#include "model/Picture.h"
#include "panes/BoardPalette.h"
#include "panes/PaneBoard.h"
#include "panes/PaneBrush.h"

using namespace inkboard;

namespace {

class Stamp : public Picture {
public:
    explicit Stamp(int side) : image(side, side, QImage::Format_ARGB32_Premultiplied) { image.fill(Qt::darkCyan); }
    int width() const override { return image.width(); }
    int height() const override { return image.height(); }
    QImage image;
};

// A board that takes the pen and has the library's ten stamps and six textures.
class QuietBoard : public PaneBoard {
public:
    QuietBoard()
    {
        for (int i = 0; i < 16; ++i) store.push_back(std::make_unique<Stamp>(40 + i));
    }
    int currentPageIndex() const override { return 0; }
    int pageCount() const override { return 1; }
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    void setToolMode(int) override {}
    void clearPage() override {}
    void undo() override {}
    void redo() override {}
    void newPage() override {}
    void previousPage() override {}
    void nextPage() override {}
    void togglePane(PaneKind, QPoint) override {}
    void hidePanes() override {}
    void togglePageStrip() override {}
    void captureRegion() override {}
    void setPen(const PenChoice&) override {}
    void setShape(const ShapeChoice&) override {}
    std::vector<const Picture*> stampImages() const override { return list(0, 10); }
    std::vector<const Picture*> textureImages() const override { return list(10, 16); }
    const QImage* pictureImage(const Picture* p) const override { return &static_cast<const Stamp*>(p)->image; }

private:
    std::vector<const Picture*> list(int from, int to) const
    {
        std::vector<const Picture*> out;
        for (int i = from; i < to; ++i) out.push_back(store[static_cast<std::size_t>(i)].get());
        return out;
    }
    std::vector<std::unique_ptr<Stamp>> store;
};

// This thread's CPU time: other work on a shared machine does not count.
double threadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double perCall(int calls, const std::function<void()>& run)
{
    const double start = threadMicros();
    for (int i = 0; i < calls; ++i) run();
    return (threadMicros() - start) / calls;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietBoard board;
    PaneBrush pane(nullptr, board);
    FakeButtonBox& palette = pane.paletteBox();

    // Each redraw follows one tick of the frame's glide; a finished glide starts the next.
    int next = 0;
    unsigned timer = 0;
    auto animatedRedraw = [&] {
        if (palette.frameX == palette.targetX && palette.frameY == palette.targetY) {
            next = (next + 7) % kPaletteSize;
            FakeButton* b = palette.buttons()[static_cast<std::size_t>(next)].get();
            palette.select(b);
            timer = b->timerId();
        }
        palette.onTimer(timer);
        pane.redraw();
    };

    const std::unique_ptr<QImage> background = bedrock::loadImageFromRes("inkboard", 2077);
    if (!background) {
        std::fprintf(stderr, "the panes' pictures are missing\n");
        return 1;
    }
    QImage plain(pane.size(), QImage::Format_ARGB32_Premultiplied);
    auto plainLoop = [&] {
        plain.fill(Qt::transparent);
        QPainter g(&plain);
        if (background) g.drawImage(plain.rect(), *background);
        g.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < kPaletteSize; ++i) {
            QPainterPath swatch;
            swatch.addRoundedRect(QRectF(327 + 6 + 39 * (i % 5), 4 + 6 + 39 * (i / 5), 33, 33), 6, 6);
            g.fillPath(swatch, QColor::fromRgba(boardPalette()[static_cast<std::size_t>(i)]));
        }
    };

    for (int i = 0; i < 50; ++i) animatedRedraw(), plainLoop();  // warm caches
    double ours = 1e9, reference = 1e9;
    for (int round = 0; round < 9; ++round) {
        ours = std::min(ours, perCall(300, animatedRedraw));
        reference = std::min(reference, perCall(300, plainLoop));
    }
    std::printf("pen pane redraw during the frame glide: %.1f us CPU, plain background + 30 swatches %.1f us, "
                "ratio %.2f (target <= 1.5)\n",
                ours, reference, ours / reference);
    return 0;
}
