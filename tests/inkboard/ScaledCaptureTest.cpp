// The screen-region capture on a desktop Qt scales by two: the still covers
// the screen at its own pixels, the frame reaches every one of them from
// Qt's fractional positions, and the region is saved and put on the board at
// the size it had on the screen, pixel for pixel. The whole program of tests
// runs scaled: the factor is set before the one QApplication is made.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "BoardFixture.h"
#include "BoardTestSupport.h"
#include "model/BoardMessages.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "panes/PainterMainWnd.h"
#include "panes/WorkDir.h"
#include "platform/ScreenSource.h"
#include "view/BoardPrompts.h"
#include "view/CaptureWnd.h"
#include "view/GraphicsView.h"
#include "view/QtPicture.h"

using namespace inkboard;
using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// Must match the QT_SCALE_FACTOR value set below. Window positions are screen pixels divided by
// it.
constexpr double kScale = 2.0;

QScreen& scaledScreen()
{
    // Qt reads the variable only when the application is created, so the calls after the first
    // change nothing. The SetUp asserts catch an application made earlier without it.
    qputenv("QT_SCALE_FACTOR", "2");
    app();
    return *QGuiApplication::primaryScreen();
}

// The primary screen in its own pixels.
QSize screenPixels()
{
    const QScreen& screen = scaledScreen();
    // geometry is in window units, so it is multiplied by the ratio. For example, 960 x 540 at
    // ratio 2 gives 1920 x 1080 screen pixels.
    return screen.geometry().size() * screen.devicePixelRatio();
}

// Pixel (x, y) tells its place: x's low byte in blue, y's in red, the high bits in green.
QRgb patternAt(int x, int y) { return qRgb(y & 0xFF, (x >> 8) | ((y >> 8) << 4), x & 0xFF); }

// A fake screen whose still is the position pattern, so any pixel in a saved or shown picture
// tells which screen pixel it came from.
class PatternScreen : public plat::ScreenSource {
public:
    explicit PatternScreen(QSize size) : image_(size, QImage::Format_RGB32)
    {
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) image_.setPixel(x, y, patternAt(x, y));
        }
    }
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    // The image is fixed at construction, so a capture has nothing to refresh and always succeeds.
    bool capture() override { return true; }
    const std::uint8_t* pixels() const override { return image_.constBits(); }
    // Readers step from row to row by bytesPerLine, not by width times four, so any row padding in
    // the QImage is honoured.
    int lineSize() const override { return static_cast<int>(image_.bytesPerLine()); }

private:
    QImage image_;
};

// Answers every dialog with an empty name or "no", and keeps each error text so a test can require
// that none was shown.
struct RecordingPrompts : BoardPrompts {
    std::wstring chooseOpenFile(const std::wstring&) override { return {}; }
    std::wstring chooseSaveFile(const std::wstring&, const std::wstring&) override { return {}; }
    bool confirmOverwrite(const std::wstring&) override { return false; }
    void showError(const std::wstring& text) override { errors.push_back(text); }
    std::vector<std::wstring> errors;
};

// Mouse events at Qt's (fractional) window positions.
void mouseAt(QWidget& w, QEvent::Type type, QPointF at)
{
    // Press and release name the left button as the one that changed; moves name none. The held
    // set includes the left button until the release.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The global position comes from the widget's own mapping, and sendEvent delivers the event at
    // once, without the event loop.
    QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

// Press, a move to the midpoint, a move to the end, then release, so the window sees real motion
// before the button comes up.
void drag(QWidget& w, QPointF from, QPointF to)
{
    mouseAt(w, QEvent::MouseButtonPress, from);
    mouseAt(w, QEvent::MouseMove, (from + to) / 2);
    mouseAt(w, QEvent::MouseMove, to);
    mouseAt(w, QEvent::MouseButtonRelease, to);
}

QRect frameOf(const MyTracker& t)
{
    // The tracker's fields are truncated to whole numbers so they compare directly with an
    // expected QRect.
    return QRect(static_cast<int>(t.x), static_cast<int>(t.y), static_cast<int>(t.width), static_cast<int>(t.height));
}

// The saved or inserted picture is the region of the screen, corner to corner.
void expectRegionOfScreen(const QImage& picture, const QRect& region)
{
    // Same size, then the top-left, bottom-right and one inner pixel. The pattern places each, so
    // any shift or rescale shows. The alpha byte is masked off on both sides.
    ASSERT_EQ(picture.size(), region.size());
    EXPECT_EQ(picture.pixel(0, 0) & 0xFFFFFF, patternAt(region.left(), region.top()) & 0xFFFFFF);
    EXPECT_EQ(picture.pixel(region.width() - 1, region.height() - 1) & 0xFFFFFF,
              patternAt(region.right(), region.bottom()) & 0xFFFFFF);
    EXPECT_EQ(picture.pixel(region.width() / 3, region.height() / 2) & 0xFFFFFF,
              patternAt(region.left() + region.width() / 3, region.top() + region.height() / 2) & 0xFFFFFF);
}

class ScaledCaptureWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scaledScreen().devicePixelRatio(), kScale) << "QT_SCALE_FACTOR came after the application";
        pixels = screenPixels();
        // The factory hands each capture a fresh still of the screen's pixel size computed once
        // here.
        plat::setScreenSourceFactory([this](std::string*) { return std::make_unique<PatternScreen>(pixels); });
        // The process id keeps concurrent runs of the test program from sharing or removing each
        // other's folder.
        dir = fs::temp_directory_path() / ("inkboard-scaled-capture-" + std::to_string(::getpid()));
        output = (dir / "desktopcapture.png").string();
    }
    void TearDown() override
    {
        // Clears the fake source set in SetUp so later tests do not inherit it.
        plat::setScreenSourceFactory({});
        fs::remove_all(dir);
    }
    int capture(const std::function<void(CaptureWnd&)>& during)
    {
        CaptureWnd wnd(output, prompts);
        // run blocks in the window's modal loop. The zero-delay timer fires inside that loop,
        // performs the test's actions, lets posted events settle, and cancels a window still open
        // so run returns.
        QTimer::singleShot(0, &wnd, [&] {
            during(wnd);
            flushPosted();
            if (wnd.isModalRunning()) wnd.cancel();
        });
        return wnd.run();
    }

    QSize pixels;
    fs::path dir;
    std::string output;
    RecordingPrompts prompts;
};

TEST_F(ScaledCaptureWndTest, StillCoversTheScreenAtItsOwnPixels)
{
    capture([&](CaptureWnd& wnd) {
        // The window covers the screen in window units, while the still and the grab are both at
        // screen pixels.
        EXPECT_EQ(wnd.geometry(), scaledScreen().geometry());
        const QImage composed = wnd.composed();
        ASSERT_EQ(composed.size(), pixels);
        const QImage shown = wnd.grab().toImage();
        ASSERT_EQ(shown.size(), pixels) << "the window shows one screen pixel per pixel of the still";
        const std::vector<QPoint> points = {{0, 0},
                                            {pixels.width() - 1, pixels.height() - 1},
                                            {pixels.width() / 2 + 1, pixels.height() / 2 + 3},
                                            {pixels.width() - 1, 0}};
        for (const QPoint& p : points) EXPECT_EQ(shown.pixel(p), composed.pixel(p)) << p.x() << ", " << p.y();
    });
}

TEST_F(ScaledCaptureWndTest, FrameReachesEveryScreenPixelAndSavesThemAsTheyWere)
{
    const int w = pixels.width(), h = pixels.height();
    // The first frame is the centred half; window positions are half the screen's.
    const QPointF topLeftHandle(w / 4 / kScale, h / 4 / kScale);
    const QPointF bottomRightHandle(w * 3 / 4 / kScale, h * 3 / 4 / kScale);
    const QPointF lastPixel((w - 1) / kScale, (h - 1) / kScale);
    struct Case {
        const char* what;
        QPointF from, to;
        QRect expected;
    };
    // The first case traces as 100.5 x 2 = 201 and 250 x 2 = 500, giving a width of 500 - 201 =
    // 299; likewise 50 x 2 = 100 and 150.5 x 2 = 301, giving a height of 201. The frame stops
    // before the release pixel. In the last case the press at the centre moves the whole frame,
    // which stops with its half-screen size against the corner.
    const std::vector<Case> cases = {
        {"a new frame from half-pixel positions", {100.5, 50}, {250, 150.5}, {201, 100, 299, 201}},
        {"the top-left handle to the first pixel", topLeftHandle, {0, 0}, {0, 0, w * 3 / 4, h * 3 / 4}},
        {"the bottom-right handle to the last pixel", bottomRightHandle, lastPixel,
         {w / 4, h / 4, w * 3 / 4 - 1, h * 3 / 4 - 1}},
        {"the frame moved against the bottom-right corner", {w / 2 / kScale, h / 2 / kScale}, lastPixel,
         {w / 2, h / 2, w / 2, h / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case so the picture checked below is the one this case saved.
        fs::remove(output);
        const int result = capture([&](CaptureWnd& wnd) {
            drag(wnd, c.from, c.to);
            EXPECT_EQ(frameOf(wnd.tracker()), c.expected);
            // A double-click inside the frame, at its centre in window units, accepts the region,
            // and run then returns IDOK.
            mouseAt(wnd, QEvent::MouseButtonDblClick, QPointF(c.expected.center()) / kScale);
        });
        ASSERT_EQ(result, plat::IDOK);
        expectRegionOfScreen(QImage(QString::fromStdString(output)), c.expected);
    }
    // All four cases saved without a single error prompt.
    EXPECT_TRUE(prompts.errors.empty());
}

class ScaledBoardCaptureTest : public BoardFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scaledScreen().devicePixelRatio(), kScale) << "QT_SCALE_FACTOR came after the application";
        makeBoard("inkboard-scaled-board");
        board->setPrompts(&prompts);
        // screenPixels is called on each capture, so the still always has the screen's current
        // pixel size.
        plat::setScreenSourceFactory([](std::string*) { return std::make_unique<PatternScreen>(screenPixels()); });
        // Removed so an earlier run's capture file cannot stand in for this run's.
        fs::remove(getWorkDir() + "/desktopcapture.png");
        showBoard(true);
    }
    void TearDown() override
    {
        plat::setScreenSourceFactory({});
        BoardFixture::TearDown();
    }

    RecordingPrompts prompts;
};

TEST_F(ScaledBoardCaptureTest, RegionIsPutOnTheBoardAtTheSizeAndPixelsItHadOnTheScreen)
{
    const QRect region(200, 100, 300, 200);  // in screen pixels
    QTimer watch;
    bool acted = false;
    // The capture window runs modally inside dispatchMessage, so the test acts from a timer that
    // polls for it. acted makes sure the drag and double-click happen only once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "CaptureWnd" && w->isVisible()) window = w;
        }
        if (!window || acted) return;
        acted = true;
        // The drag ends one past the region's last pixel, because the frame stops before the
        // release pixel: a region 300 wide from 200 is released at 500.
        drag(*window, QPointF(region.topLeft()) / kScale, QPointF(region.left() + region.width(),
                                                                  region.top() + region.height()) / kScale);
        mouseAt(*window, QEvent::MouseButtonDblClick, QPointF(region.center()) / kScale);
    });
    watch.start(5);
    board->dispatchMessage(WM_CAPTURE_REGION, 0, 0);
    // The timer can fire only in an event loop run during dispatchMessage, so true here shows the
    // window appeared and was acted on.
    ASSERT_TRUE(acted);
    // Delivers whatever the capture posted, including the insertion of the picture on the page.
    flushPosted();

    const std::vector<ImageItem*> pictures = board->canvas()->page()->imageItems();
    ASSERT_EQ(pictures.size(), 1u);
    const ImageItem& item = *pictures.front();
    const auto* picture = dynamic_cast<const QtPicture*>(item.picture());
    ASSERT_NE(picture, nullptr);
    expectRegionOfScreen(picture->image(), region);
    // 300 screen pixels become 150 board units, which cover 300 pixels again at ratio 2.
    EXPECT_EQ(item.width() * kScale, region.width()) << "as wide on the board as on the screen";
    EXPECT_EQ(item.height() * kScale, region.height());

    // The canvas shows the picture's own pixels where it put it: centred on the page origin.
    GraphicsView& canvas = *board->canvas();
    const QImage shown = canvas.grab().toImage();
    ASSERT_EQ(shown.size(), canvas.size() * kScale);
    // Halving in whole units before doubling matters for odd sizes: a canvas 801 wide gives 400 x
    // 2 = 800, not 801.
    const QPoint origin(canvas.width() / 2 * 2, canvas.height() / 2 * 2);
    // The picture is centred on the origin, so its top-left sits half the region's size, (150,
    // 100), up and to the left.
    const QPoint topLeft = origin - QPoint(region.width() / 2, region.height() / 2);
    const std::vector<QPoint> offsets = {{0, 0}, {region.width() - 1, region.height() - 1}, {123, 45}, {7, 190}};
    for (const QPoint& o : offsets) {
        EXPECT_EQ(shown.pixel(topLeft + o) & 0xFFFFFF, patternAt(region.left() + o.x(), region.top() + o.y()) & 0xFFFFFF)
            << o.x() << ", " << o.y();
    }
}

}  // namespace
