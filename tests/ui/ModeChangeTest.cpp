// A projector changes the screen's mode from 1920x1080 to 1280x720, on a
// desktop with a RandR primary output and on one without (plain Xorg, many
// light desktops): a connected phone is told the new size and its taps land
// where it asks, a phone connecting afterwards is told it too, every reader
// of the screen opened before the change sees the new one, and the
// whiteboard covers the new screen. Built twice: on a plain desktop and on
// one Qt scales twice (MODE_CHANGE_SCALE).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <QImage>
#include <QScreen>

#include "PhoneClient.h"
#include "ResizableDesktop.h"
#include "SettleUntil.h"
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
#include <X11/Xlib.h>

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

// Waits for what the program's other threads or the display do; the bound
// only keeps a broken program from hanging the run.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

QPoint pointer()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return {-1, -1};
    Window root, child;
    int rx = -1, ry = -1, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(d);
    return {rx, ry};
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
