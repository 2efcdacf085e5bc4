// Screen-region capture: the frame's hit codes and drags, and the capture
// window on the platform's fake screen (and, where the region's content
// matters, on a pattern whose every pixel tells where it came from): the
// first frame, the whole-screen double-click, the saved region, Esc and
// Enter, a region that cannot be saved, no screen at all.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "BoardTestSupport.h"
#include "bedrock/Bedrock.h"
#include "platform/ScreenSource.h"
#include "view/BoardPrompts.h"
#include "view/CaptureWnd.h"
#include "view/MyTracker.h"

using namespace inkboard;
using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// Pixel (x, y) holds x in blue and green, y in red: a region's corner tells its place.
class PatternScreen : public plat::ScreenSource {
public:
    PatternScreen(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w) * h * 4) {}
    int width() const override { return w_; }
    int height() const override { return h_; }
    // Every capture succeeds and rewrites every pixel. The bytes per pixel go blue, green, red,
    // alpha, which patternAt reads back as x's low byte in blue, x's high byte in green and y's
    // low byte in red.
    bool capture() override
    {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * w_ + x) * 4];
                p[0] = static_cast<std::uint8_t>(x & 0xFF);
                p[1] = static_cast<std::uint8_t>(x >> 8);
                p[2] = static_cast<std::uint8_t>(y & 0xFF);
                p[3] = 0xFF;
            }
        }
        return true;
    }
    const std::uint8_t* pixels() const override { return pixels_.data(); }
    // Rows are packed with no padding: 4 bytes per pixel times the width.
    int lineSize() const override { return w_ * 4; }

private:
    int w_, h_;
    std::vector<std::uint8_t> pixels_;
};

// Gives the colour the pattern screen holds at (x, y). For example, (1234, 567) is red 55, green 4
// and blue 210. Rows 256 apart share a colour, because only y's low byte is kept.
QRgb patternAt(int x, int y) { return qRgb(y & 0xFF, x >> 8, x & 0xFF); }

// The file choosers return nothing and overwrites are always refused. Errors are kept in order so
// tests can compare them.
struct RecordingPrompts : BoardPrompts {
    std::wstring chooseOpenFile(const std::wstring&) override { return {}; }
    std::wstring chooseSaveFile(const std::wstring&, const std::wstring&) override { return {}; }
    bool confirmOverwrite(const std::wstring&) override { return false; }
    void showError(const std::wstring& text) override { errors.push_back(text); }
    std::vector<std::wstring> errors;
};

// The fields are floats compared exactly by the operator== below.
struct Frame {
    float x, y, w, h;
};

Frame frameOf(const MyTracker& t) { return {t.x, t.y, t.width, t.height}; }

bool operator==(const Frame& a, const Frame& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

std::ostream& operator<<(std::ostream& out, const Frame& f)
{
    return out << "(" << f.x << ", " << f.y << ", " << f.w << ", " << f.h << ")";
}

TEST(MyTrackerTest, HitCodesFollowTheKeypadWithTheBottomRowFirst)
{
    MyTracker t;
    t.setFromPoints({300, 200}, {100, 100});  // spanned whatever the order
    EXPECT_EQ(frameOf(t), (Frame{100, 100, 200, 100}));
    struct Case {
        QPointF at;
        int code;
    };
    // The frame is (100, 100, 200, 100). A handle reaches 8 pixels out and just under 8 in: 92
    // hits and 91.9 misses, 107.9 is still the corner while 108 is inside, and 307.9 is the right
    // edge while 308 is outside.
    const std::vector<Case> cases = {
        {{100, 100}, 7}, {{200, 100}, 8}, {{300, 100}, 9}, {{100, 150}, 4}, {{300, 150}, 6},
        {{100, 200}, 1}, {{200, 200}, 2}, {{300, 200}, 3}, {{150, 150}, 5}, {{92, 92}, 7},
        {{91.9, 100}, -1}, {{107.9, 107.9}, 7}, {{108, 108}, 5}, {{307.9, 150}, 6}, {{308, 150}, -1},
        {{50, 50}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(t.hitTest(c.at), c.code) << c.at.x() << ", " << c.at.y();

    // In a small frame the handle squares overlap: the bottom row wins.
    t.setFromPoints({0, 0}, {10, 10});
    // Every handle square covers (5, 5) in a 10x10 frame. The bottom-left code 1 wins.
    EXPECT_EQ(t.hitTest({5, 5}), 1);
    // Eight pixels or less in either direction is no frame at all.
    for (const Frame f : {Frame{0, 0, 8, 100}, Frame{0, 0, 100, 8}}) {
        t.setFromPoints({f.x, f.y}, {f.x + f.w, f.y + f.h});
        EXPECT_FALSE(t.usable());
        EXPECT_EQ(t.hitTest({4, 4}), -1);
    }
}

class CaptureWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The factory counts each screen it makes, so tests can check the desktop is captured
        // once.
        plat::setScreenSourceFactory([this](std::string*) {
            auto screen = std::make_unique<plat::FakeScreenSource>(1920, 1080);
            ++screensMade;
            return screen;
        });
        dir = fs::temp_directory_path() / ("inkboard-capture-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The work subfolder is not created here, so saving must make it. One test puts a file
        // under that name to make the save fail.
        output = (dir / "work" / "desktopcapture.png").string();
    }
    void TearDown() override
    {
        // The factory is reset because its lambda captures this, and this fixture does not outlive
        // the test.
        plat::setScreenSourceFactory({});
        fs::remove_all(dir);
    }

    // Runs a capture; during acts inside its modal loop and the capture is
    // cancelled afterwards unless it has ended.
    int capture(const std::function<void(CaptureWnd&)>& during)
    {
        CaptureWnd wnd(output, prompts);
        // The zero-delay timer fires only once run() spins its event loop. If run() returns before
        // that, during never runs. Cancelling when still running makes run() return.
        QTimer::singleShot(0, &wnd, [&] {
            during(wnd);
            flushPosted();
            if (wnd.isModalRunning()) wnd.cancel();
        });
        return wnd.run();
    }

    // A screen whose pixels tell where they are, for the region's content.
    void usePattern()
    {
        // This replaces the counting factory, so screensMade does not count pattern screens.
        plat::setScreenSourceFactory([](std::string*) { return std::make_unique<PatternScreen>(1920, 1080); });
    }

    RecordingPrompts prompts;
    fs::path dir;
    std::string output;
    int screensMade = 0;
};

TEST_F(CaptureWndTest, FirstFrameIsTheCentredHalfAndTheRestIsDimmed)
{
    QRgb frozen = 0;
    capture([&](CaptureWnd& wnd) {
        // Half of 1920x1080, centred: x 480 and width 960, y 270 and height 540. Its bottom-left
        // corner is (480, 810).
        EXPECT_EQ(frameOf(wnd.tracker()), (Frame{480, 270, 960, 540}));
        EXPECT_EQ(wnd.geometry(), QRect(0, 0, 1920, 1080));
        frozen = wnd.frozenDesktop().pixel(0, 0);
        const QImage shown = wnd.composed();
        EXPECT_EQ(shown.pixel(700, 500), frozen) << "inside the frame the desktop shows as it was";
        EXPECT_NEAR(qGreen(shown.pixel(100, 100)), qGreen(frozen) / 2, 1) << "outside it is half dark";
        EXPECT_EQ(shown.pixel(480, 810), QColor::fromRgba(0xFFC8C8C8).rgb()) << "a handle at the bottom-left corner";
    });
    // The fake screen's colour tells its capture: the desktop is taken once.
    EXPECT_EQ(screensMade, 1);
    EXPECT_EQ(frozen, qRgb(1, 255 - 37, 37));
}

TEST_F(CaptureWndTest, DraggingFollowsTheHitCodeTable)
{
    struct Case {
        const char* what;
        QPoint press, to;
        Frame expected;
    };
    // Bottom-right (1440, 810) dragged to (300, 200) passes the fixed top-left (480, 270), giving
    // width 180 and height 70. Moves are clamped to the screen: 900 + 1100 leaves x at 1920 - 960
    // = 960.
    const std::vector<Case> cases = {
        {"bottom-right past the top-left flips", {1440, 810}, {300, 200}, {300, 200, 180, 70}},
        {"bottom-left", {480, 810}, {500, 300}, {500, 270, 940, 30}},
        {"top middle keeps the sides", {960, 270}, {5, 100}, {480, 100, 960, 710}},
        {"left middle across the right edge", {480, 540}, {1600, 9}, {1440, 270, 160, 540}},
        {"moving stops at the right screen edge", {900, 500}, {2000, 500}, {960, 270, 960, 540}},
        {"moving stops at the top-left corner", {900, 500}, {0, 0}, {0, 0, 960, 540}},
        {"outside draws a new frame from the press", {100, 100}, {50, 300}, {50, 100, 50, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture([&](CaptureWnd& wnd) {
            press(wnd, c.press.x(), c.press.y());
            // The intermediate move goes through the midpoint, so the final frame must depend only
            // on the press and the last point.
            move(wnd, (c.press.x() + c.to.x()) / 2, (c.press.y() + c.to.y()) / 2);
            move(wnd, c.to.x(), c.to.y());
            release(wnd, c.to.x(), c.to.y());
            EXPECT_EQ(frameOf(wnd.tracker()), c.expected);
            move(wnd, 5, 5);  // without the button the frame stays
            EXPECT_EQ(frameOf(wnd.tracker()), c.expected);
        });
    }
}

TEST_F(CaptureWndTest, CursorTellsWhatADragWouldDo)
{
    capture([](CaptureWnd& wnd) {
        const std::vector<std::pair<QPoint, Qt::CursorShape>> cases = {
            {{480, 810}, Qt::SizeBDiagCursor}, {{1440, 270}, Qt::SizeBDiagCursor}, {{960, 270}, Qt::SizeVerCursor},
            {{480, 270}, Qt::SizeFDiagCursor}, {{1440, 540}, Qt::SizeHorCursor}, {{900, 500}, Qt::SizeAllCursor},
            {{10, 10}, Qt::ArrowCursor},
        };
        for (const auto& [at, shape] : cases) {
            move(wnd, at.x(), at.y());
            // Bottom-left and top-right get the rising diagonal, top-left the falling one, and
            // edges vertical or horizontal. Inside the frame gets the move cursor, and outside
            // gets the arrow.
            EXPECT_EQ(wnd.cursor().shape(), shape) << at.x() << ", " << at.y();
        }
    });
}

TEST_F(CaptureWndTest, DoubleClickOutsideTakesTheWholeScreenAndInsideSavesTheRegion)
{
    usePattern();
    const int result = capture([&](CaptureWnd& wnd) {
        // A frame dragged down to 8 pixels high is gone: everything is dimmed.
        press(wnd, 960, 810);
        // Bottom middle is dragged from 810 to 278, leaving 278 - 270 = 8 pixels. At 8 the frame
        // is no longer usable.
        move(wnd, 960, 278);
        release(wnd, 960, 278);
        EXPECT_FALSE(wnd.tracker().usable());
        // (700, 274) lies inside the old frame, yet with no usable frame it shows half the
        // pattern's brightness.
        EXPECT_NEAR(qBlue(wnd.composed().pixel(700, 274)), qBlue(patternAt(700, 274)) / 2, 1);
        // A double-click with no usable frame takes the whole screen, keeps the capture running
        // and saves nothing.
        mouse(wnd, QEvent::MouseButtonDblClick, 700, 274);
        EXPECT_EQ(frameOf(wnd.tracker()), (Frame{0, 0, 1920, 1080}));
        EXPECT_TRUE(wnd.isModalRunning());
        EXPECT_FALSE(fs::exists(output));

        press(wnd, 960, 540);  // the whole-screen frame has nowhere to move
        move(wnd, 1000, 600);
        release(wnd, 1000, 600);
        EXPECT_EQ(frameOf(wnd.tracker()), (Frame{0, 0, 1920, 1080}));
        mouse(wnd, QEvent::MouseButtonDblClick, 0, 1079);  // on a handle: nothing
        EXPECT_TRUE(wnd.isModalRunning());
        // A double-click inside the whole-screen frame saves it and ends with IDOK.
        mouse(wnd, QEvent::MouseButtonDblClick, 700, 300);
    });
    EXPECT_EQ(result, plat::IDOK);
    const QImage saved(QString::fromStdString(output));
    ASSERT_EQ(saved.size(), QSize(1920, 1080));
    // The frame starts at (0, 0), so every saved pixel matches the pattern at the same place.
    EXPECT_EQ(saved.pixel(1234, 567), patternAt(1234, 567));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(CaptureWndTest, SavedRegionIsTheFrameOfTheFrozenDesktop)
{
    usePattern();
    const int result = capture([](CaptureWnd& wnd) {
        press(wnd, 100, 50);  // outside: a new frame
        move(wnd, 400, 250);
        release(wnd, 400, 250);
        mouse(wnd, QEvent::MouseButtonDblClick, 200, 100);
    });
    ASSERT_EQ(result, plat::IDOK);
    const QImage saved(QString::fromStdString(output));
    // Dragging from (100, 50) to (400, 250) gives 300x200. The saved corners are (100, 50) and
    // (399, 249), so the right and bottom edges are excluded.
    ASSERT_EQ(saved.size(), QSize(300, 200));
    EXPECT_EQ(saved.pixel(0, 0), patternAt(100, 50));
    EXPECT_EQ(saved.pixel(299, 199), patternAt(399, 249));
}

TEST_F(CaptureWndTest, OnlyEscAndClosingCancel)
{
    struct Case {
        const char* what;
        std::function<void(CaptureWnd&)> act;
        bool ends;
    };
    auto key = [](CaptureWnd& wnd, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&wnd, &e);
    };
    const std::vector<Case> cases = {
        {"Enter", [&](CaptureWnd& w) { key(w, Qt::Key_Return); }, false},
        {"Esc", [&](CaptureWnd& w) { key(w, Qt::Key_Escape); }, true},
        {"closing", [](CaptureWnd& w) { w.close(); }, true},
        {"WM_CLOSE", [](CaptureWnd& w) { plat::postMessage(w.id(), plat::WM_CLOSE, 0, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A confirmation after the key still counts only while the capture runs.
        EXPECT_EQ(capture([&](CaptureWnd& wnd) {
                      c.act(wnd);
                      flushPosted();
                      mouse(wnd, QEvent::MouseButtonDblClick, 900, 500);
                  }),
                  c.ends ? plat::IDCANCEL : plat::IDOK);
    }
}

TEST_F(CaptureWndTest, RegionThatCannotBeSavedIsSaidAndTheWindowStays)
{
    fs::create_directories(dir);
    // A regular file named work takes the place of the output's folder, so the save cannot
    // succeed.
    std::ofstream(dir / "work") << "a file where the work folder should be";
    bool running = false;
    // The failed save reports its one error text and leaves the window running. The helper's
    // cancel then makes the result IDCANCEL.
    EXPECT_EQ(capture([&](CaptureWnd& wnd) {
                  mouse(wnd, QEvent::MouseButtonDblClick, 900, 500);
                  running = wnd.isModalRunning();
              }),
              plat::IDCANCEL);
    EXPECT_TRUE(running);
    EXPECT_EQ(prompts.errors, std::vector<std::wstring>{L"保存文件失败"});
}

TEST_F(CaptureWndTest, WithoutAScreenTheCaptureEndsAsACancel)
{
    // The capture must end as a cancel both when the factory returns no screen and sets the error,
    // and when the screen's capture fails.
    const std::vector<std::pair<const char*, plat::ScreenSourceFactory>> cases = {
        {"no display",
         [](std::string* error) {
             if (error) *error = "no display";
             return std::unique_ptr<plat::ScreenSource>();
         }},
        {"a display that refuses the picture",
         [](std::string*) {
             auto screen = std::make_unique<plat::FakeScreenSource>(640, 480);
             screen->setFailing(true);
             return std::unique_ptr<plat::ScreenSource>(std::move(screen));
         }},
    };
    for (const auto& [what, factory] : cases) {
        SCOPED_TRACE(what);
        plat::setScreenSourceFactory(factory);
        bool ran = false;
        EXPECT_EQ(capture([&](CaptureWnd&) { ran = true; }), plat::IDCANCEL);
        // By this point the window is gone. Pumping the queue gives leftover work a chance to run,
        // so ran shows whether the during callback was ever reached.
        flushPosted();
        EXPECT_FALSE(ran);
    }
}

}  // namespace
