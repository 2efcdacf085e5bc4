// A projector changes the screen's mode from 1920x1080 to 1280x720, on a
// desktop with a RandR primary output and on one without (plain Xorg, many
// light desktops): a connected phone is told the new size and its taps land
// where it asks, a phone connecting afterwards is told it too, every reader
// of the screen opened before the change sees the new one, and the
// whiteboard covers the new screen. Built twice: on a plain desktop and on
// one Qt scales twice (MODE_CHANGE_SCALE).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <QImage>
#include <QScreen>

#include "PhoneClient.h"
#include "ResizableDesktop.h"
#include "SettleUntil.h"
#include "media/ScreenCaptureService.h"
#include "model/BoardState.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/MessageRoutes.h"
#include "net/PeerStack.h"
#include "net/Settings.h"
#include "panes/PainterMainWnd.h"
#include "platform/Input.h"
#include "platform/Profile.h"
#include "platform/ScreenGrab.h"
#include "platform/ScreenSource.h"
#include "platform/System.h"
#include "ui/Castora3Dlg.h"
#include "ui/DialogInputWindows.h"
#include "ui/DialogRouteWindows.h"
#include "ui/WindowMessages.h"
#include "view/QtPicture.h"

// After gtest: the X headers define macros (None, Bool) that break it.
#include "DesktopProbes.h"

// Sizes and points in the failures, instead of their bytes.
inline void PrintTo(const QSize& s, std::ostream* os)
{
    *os << s.width() << "x" << s.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

namespace {
using namespace castora3;
using resizetest::kLarge;
using resizetest::kSmall;

constexpr int kScale = MODE_CHANGE_SCALE;

QSize pixels(plat::ScreenSize s)
{
    return {s.width, s.height};
}

QSize toldSize(const PeerMessage& m)
{
    return {m.inner["screenWidth"].asInt(), m.inner["screenHeight"].asInt()};
}

// Reads up to the next message of that class; empty when none comes.
PeerMessage awaitClass(PhoneClient& phone, const char* className)
{
    for (;;) {
        PeerMessage m = phone.nextMessage();
        if (m.className.empty() || m.className == className)
            return m;
    }
}

bool awaitState(PhoneClient& phone, const char* className, int state)
{
    for (;;) {
        const PeerMessage m = awaitClass(phone, className);
        if (m.className.empty())
            return false;
        if (m.inner["state"].asInt() == state)
            return true;
    }
}

Json::Value tap(QPoint at)
{
    Json::Value inner(Json::objectValue);
    inner["action"] = 4;
    inner["absolute"] = true;
    inner["dx"] = at.x();
    inner["dy"] = at.y();
    return inner;
}

struct Desktop {
    const char* name;
    bool primary;
};
void PrintTo(const Desktop& d, std::ostream* os)
{
    *os << d.name;
}
const Desktop kDesktops[] = {{"WithPrimaryOutput", true}, {"WithoutPrimaryOutput", false}};

// Each case starts on the large mode with its kind of desktop, once Qt has
// seen it, so no display change of the set-up reaches the case.
class ModeChange : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override
    {
        resizetest::resizableApp(kScale);
        ASSERT_TRUE(resizetest::setPrimary(GetParam().primary));
        ASSERT_TRUE(resizetest::setMode(kLarge));
        ASSERT_TRUE(settleUntil([] { return QGuiApplication::primaryScreen()->size() * kScale == kLarge; }));
        plat::profile().setRoot("Vantorel", "ui_mode_change_tests");
        settings::writeInt(settings::kAutoHide, 1);
        settings::writeInt(settings::kShowCursor, 0);
    }
    void TearDown() override
    {
        // The next case, in this process or the next, starts large again.
        resizetest::setMode(kLarge);
        settleUntil([] { return QGuiApplication::primaryScreen()->size() * kScale == kLarge; });
    }
};

TEST_P(ModeChange, ThePhonesAreToldTheNewSizeAndPointInIt)
{
    // Asked once before the change: what was asked then must not stick.
    ASSERT_EQ(pixels(plat::primaryScreenPixels()), kLarge);

    std::uint32_t address = 0;
    PeerStack stack;
    ASSERT_TRUE(stack.start(address)) << "no local address to bind";
    stack.dispatcher()->attachWindows(&DialogInputWindows::instance());
    messageRoutes().attachWindows(&DialogRouteWindows::instance());

    QSize toldFirst, toldOnChange, toldLater, pixelsAfter;
    QPoint asked, landed;
    bool changed = false;
    {
        CCastora3Dlg dialog;
        appContext().mainWnd = dialog.windowId();
        std::thread phoneThread([&] {
            PhoneClient phone(address, 37373);
            toldFirst = toldSize(awaitClass(phone, msg::MsgServerInfo));
            Json::Value client(Json::objectValue);
            client["mac"] = "02:00:00:00:00:01";
            phone.send(msg::MsgClientInfo, client);
            EXPECT_TRUE(awaitState(phone, msg::MsgGlassState, 0));  // the last of the four first states

            changed = resizetest::setMode(kSmall);
            toldOnChange = toldSize(awaitClass(phone, msg::MsgConfigChanged));
            pixelsAfter = pixels(plat::primaryScreenPixels());

            // The far corner of what the phone was told.
            asked = QPoint(toldOnChange.width() - 1, toldOnChange.height() - 1);
            phone.send(msg::MsgMouseEvent, tap(asked));
            eventually([&] { return pointer() == asked; });
            landed = pointer();

            PhoneClient late(address, 37373);
            toldLater = toldSize(awaitClass(late, msg::MsgServerInfo));
            late.close();
            phone.close();
            plat::postMessage(dialog.windowId(), WM_QUIT_APP, 0, 0);
        });
        dialog.run();
        phoneThread.join();
        appContext().mainWnd = 0;
    }
    stack.freeServer();
    stack.freeDispatcher();

    ASSERT_TRUE(changed);
    EXPECT_EQ(toldFirst, kLarge);
    EXPECT_EQ(toldOnChange, kSmall);
    EXPECT_EQ(pixelsAfter, kSmall);
    EXPECT_EQ(landed, asked);
    EXPECT_EQ(toldLater, kSmall);
}

// The injector, the screenshot grabber and the screen source each keep a
// connection of their own; those opened before the change see the new mode.
TEST_P(ModeChange, ReadersOpenedBeforeTheChangeSeeTheNewScreen)
{
    const std::shared_ptr<plat::InputInjector> injector = plat::systemInputInjector();
    const std::shared_ptr<plat::ScreenGrabber> grabber = plat::systemScreenGrabber();
    ASSERT_TRUE(injector && grabber);
    ASSERT_EQ(pixels(injector->primaryScreen()), kLarge);
    ASSERT_EQ(pixels(plat::primaryScreenPixels()), kLarge);

    ASSERT_TRUE(resizetest::setMode(kSmall));
    EXPECT_EQ(pixels(plat::primaryScreenPixels()), kSmall);
    EXPECT_EQ(pixels(injector->primaryScreen()), kSmall);

    const std::filesystem::path shot =
        std::filesystem::temp_directory_path() / ("mode-change-" + std::to_string(::getpid()) + ".jpg");
    ASSERT_TRUE(grabber->saveScreenJpeg(shot.string()));
    EXPECT_EQ(QImage(QString::fromStdString(shot.string())).size(), kSmall);
    std::filesystem::remove(shot);

    const std::unique_ptr<plat::ScreenSource> source = plat::createScreenSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(QSize(source->width(), source->height()), kSmall);
}

// A window of one colour over the screen's top-left corner, drawn by the
// server itself (its background), with a connection of its own.
class ColourPatch {
public:
    static constexpr unsigned long kRgb = 0xC81E78;

    explicit ColourPatch(QSize size) : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kRgb;  // the dummy screen is 24-bit TrueColor
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, size.width(), size.height(), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~ColourPatch()
    {
        if (!display_)
            return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    ColourPatch(const ColourPatch&) = delete;
    ColourPatch& operator=(const ColourPatch&) = delete;
    bool shown() const { return display_ != nullptr; }

    // Whether the BGRA pixel at (x, y) of the frame is the patch's colour,
    // to within what scaling rounds off.
    static bool covers(const CaptureFrame& frame, int x, int y)
    {
        if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
            return false;
        const std::uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(frame.lineSize) * y + 4 * x;
        auto near = [](int byte, unsigned long want) { return std::abs(byte - static_cast<int>(want & 0xFF)) <= 6; };
        return near(p[0], kRgb) && near(p[1], kRgb >> 8) && near(p[2], kRgb >> 16);
    }

private:
    Display* display_;
    Window window_ = 0;
};

// A recording or a live stream running across the change: the capture that
// its subscriber opened on the large screen goes on at the large size, with
// the small screen scaled into it; and back on the large screen it shows the
// whole of it again.
TEST_P(ModeChange, ACaptureRunningAcrossTheChangeKeepsItsSizeAndShowsTheNewScreen)
{
    ScreenCaptureService service;
    const auto id = service.start(20.0f);
    ASSERT_EQ(QSize(service.width(), service.height()), kLarge);

    ASSERT_TRUE(resizetest::setMode(kSmall));
    const ColourPatch patch(kSmall);
    ASSERT_TRUE(patch.shown());
    // The whole small screen is the patch, so the whole frame shows it.
    const QPoint everywhere[] = {{0, 0}, {kLarge.width() / 2, kLarge.height() / 2},
                                 {kLarge.width() - 1, kLarge.height() - 1}, {kLarge.width() - 1, 0}};
    auto showsOnly = [&](std::initializer_list<QPoint> inside, std::initializer_list<QPoint> outside) {
        const CaptureFrame& frame = service.lockFrame();
        bool all = frame.width == kLarge.width() && frame.height == kLarge.height();
        for (const QPoint& at : inside)
            all = all && ColourPatch::covers(frame, at.x(), at.y());
        for (const QPoint& at : outside)
            all = all && !ColourPatch::covers(frame, at.x(), at.y());
        service.unlockFrame();
        return all;
    };
    EXPECT_TRUE(eventually([&] {
        return showsOnly({everywhere[0], everywhere[1], everywhere[2], everywhere[3]}, {});
    })) << "the small screen did not fill the frame";
    EXPECT_EQ(QSize(service.width(), service.height()), kLarge);

    // Large again: the patch covers only its own corner of the screen.
    ASSERT_TRUE(resizetest::setMode(kLarge));
    EXPECT_TRUE(eventually([&] {
        return showsOnly({{0, 0}, {kSmall.width() - 1, kSmall.height() - 1}},
                         {{kSmall.width() + 8, kSmall.height() + 8}, {kLarge.width() - 1, kLarge.height() - 1}});
    })) << "the large screen did not come back";
    EXPECT_EQ(QSize(service.width(), service.height()), kLarge);
    service.stop(id);
}

TEST_P(ModeChange, TheWhiteboardCoversTheNewScreen)
{
    inkboard::setPictureCodec(&inkboard::qtPictureCodec());
    auto board = std::make_unique<inkboard::PainterMainWnd>();
    board->showPainter(false, true);
    ASSERT_TRUE(settleUntil([&] { return board->isVisible(); }));
    EXPECT_EQ(board->size() * kScale, kLarge);

    ASSERT_TRUE(resizetest::setMode(kSmall));
    settleUntil([&] { return board->size() * kScale == kSmall; });
    EXPECT_EQ(board->size() * kScale, kSmall);
    EXPECT_EQ(board->geometry().topLeft(), QPoint(0, 0));

    board->drainForDestruction();
    board.reset();
    inkboard::setPictureCodec(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ModeChange, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

}  // namespace
