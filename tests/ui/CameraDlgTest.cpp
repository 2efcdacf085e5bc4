// The camera window with made-up cameras on a real display: which camera each
// request shows, what a camera that does not open or has no frame size does,
// the frame's colour on the screen, the remembered place and full screen.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScreen>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "../input/LogCapture.h"
#include "../media/ThreadRefusal.h"
#include "FakeCaptureKit.h"
#include "SettleUntil.h"
#include "UiApp.h"
#include "net/Settings.h"
#include "platform/Profile.h"
#include "platform/ScreenSource.h"
#include "ui/CameraDlg.h"

namespace {
using namespace castora3;



// The size of the primary screen, which is what the window's remembered place and full screen are
// measured against.
QSize screenSize() { return QGuiApplication::primaryScreen()->size(); }

// Mesa's GL driver keeps allocations in its globals for the life of the
// process; once SDL unloads it with the window, the leak checker of the
// sanitizer run can no longer see them. Loaded drivers stay for the process.
void keepGlDriversLoaded()
{
    // Walks every shared object loaded in the process. The callback returns 0 so the walk goes on
    // to the end.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // With RTLD_NOLOAD the call only takes a handle on a driver that is already loaded and
            // loads nothing new, and RTLD_NODELETE keeps that object from being unloaded when the
            // window drops its own handle.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// A window over a fake kit, with the saved place back at its defaults.
struct CameraRig {
    // Points into the kit the window owns once it is built, so it stays valid only while dlg
    // lives.
    FakeCaptureKit* kit = nullptr;
    std::unique_ptr<CameraDlg> dlg;

    explicit CameraRig(std::vector<FakeCamera> cameras, int framesPerSetup = 3)
    {
        uiApp();
        // Points the settings at their own root, so the writes below never touch a real profile.
        plat::profile().setRoot("Vantorel", "camera_window_tests");
        // Writes each saved place key back to its default, so every rig starts from the
        // bottom-right corner placement that RememberedRectangleOnAFullHdScreen expects for the
        // defaults.
        for (const settings::IntKey& key :
             {settings::kCameraWidth, settings::kCameraHeight, settings::kCameraX, settings::kCameraY})
            settings::writeInt(key, key.def);
        auto owned = std::make_unique<FakeCaptureKit>(std::move(cameras), framesPerSetup);
        kit = owned.get();
        dlg = std::make_unique<CameraDlg>(std::move(owned));
    }
    // The drivers are pinned before the window goes, because destroying it is what would unload
    // them.
    ~CameraRig()
    {
        keepGlDriversLoaded();
        dlg.reset();
    }
    // The camera shown: its index, or -1 when the window is hidden.
    int shown() const { return dlg->isVisible() ? dlg->deviceIndex() : -1; }
};

// On a 1920×1080 screen the place is held inside the screen. With a 400×300 window at 10000,10000,
// x becomes 1920 − 400 = 1520 and y becomes 1080 − 300 = 780. With 640×480 at 1500,900 it lands at
// 1280,600. A size under 200×150 is raised to that, and one above the screen is cut to it at 0,0.
TEST(CameraWindow, RememberedRectangleOnAFullHdScreen)
{
    struct Case {
        int width, height, x, y;
        QRect placed;
    };
    const Case cases[] = {
        {400, 300, 10000, 10000, {1520, 780, 400, 300}},  // the defaults: bottom-right corner
        {400, 300, -50, 20, {0, 20, 400, 300}},
        {100, 50, 5, 5, {5, 5, 200, 150}},                 // held to the least size
        {3000, 2000, 7, 7, {0, 0, 1920, 1080}},            // and to the screen
        {640, 480, 1500, 900, {1280, 600, 640, 480}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraDlg::rememberedRect({1920, 1080}, c.width, c.height, c.x, c.y), c.placed)
            << c.width << "x" << c.height << "+" << c.x << "+" << c.y;
}

// Each name found virtual is also logged as "virtual camera: <name>", and a real camera logs
// nothing.
TEST(CameraWindow, VirtualCameraNamesMatchAnywhereIgnoringCase)
{
    LogCapture log;
    struct Case {
        const wchar_t* name;
        bool isVirtual;
    };
    const Case cases[] = {
        {L"Virtual Cam", true},    {L"OBS-SCREEN capture", true}, {L"Corel Video", true},
        {L"My V-Cam 2", true},     {L"PGM output", true},         {L"Integrated Camera", false},
        {L"USB Camera", false},    {L"HD Webcam", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraDlg::isVirtualCamera(c.name), c.isVirtual) << bedrock::wstr2str(c.name);
    EXPECT_TRUE(log.has("virtual camera: OBS-SCREEN capture"));
    EXPECT_FALSE(log.has("virtual camera: USB Camera"));
}

// The first request shows camera 0 at a requested 1920×1080. Past the last real camera a request
// hides the window, stops the camera and resets the index to -1. Virtual cameras are never set up,
// so with three devices the order is 0, 2, hidden, 0, and a hide adds no setup.
TEST(CameraWindow, RequestsCycleThroughTheRealCamerasAndClose)
{
    {
        CameraRig rig({{"Only Camera"}});
        rig.dlg->nextCamera();
        EXPECT_EQ(rig.shown(), 0);
        EXPECT_TRUE(rig.dlg->capture().running());
        EXPECT_EQ(rig.kit->asked(), std::make_pair(1920, 1080));
        rig.dlg->nextCamera();
        EXPECT_EQ(rig.shown(), -1);
        EXPECT_EQ(rig.dlg->deviceIndex(), -1);
        EXPECT_FALSE(rig.dlg->capture().running());
        EXPECT_EQ(rig.kit->stops(), std::vector<int>{0});
        rig.dlg->nextCamera();
        EXPECT_EQ(rig.shown(), 0);
    }
    {
        LogCapture log;
        CameraRig rig({{"USB Camera"}, {"Virtual Cam"}, {"HD Webcam"}});
        std::vector<int> shown;
        for (int i = 0; i < 4; ++i) {
            rig.dlg->nextCamera();
            shown.push_back(rig.shown());
        }
        EXPECT_EQ(shown, (std::vector<int>{0, 2, -1, 0}));
        EXPECT_EQ(rig.kit->setups(), (std::vector<int>{0, 2, 0}));
        EXPECT_TRUE(log.has("virtual camera: Virtual Cam"));
    }
    {
        // A camera that does not open keeps the index: the next request tries the one after.
        CameraRig rig({{"Broken", false}, {"Good"}});
        rig.dlg->nextCamera();
        EXPECT_EQ(rig.shown(), -1);
        EXPECT_EQ(rig.dlg->deviceIndex(), 0);
        EXPECT_FALSE(rig.dlg->capture().running());
        rig.dlg->nextCamera();
        EXPECT_EQ(rig.shown(), 1);
    }
    {
        // No camera at all, or only virtual ones: the window never shows.
        CameraRig none({});
        none.dlg->nextCamera();
        EXPECT_EQ(none.dlg->deviceIndex(), -1);
        EXPECT_TRUE(none.kit->setups().empty());
        CameraRig onlyVirtual({{"Screen Capture"}});
        onlyVirtual.dlg->nextCamera();
        EXPECT_EQ(onlyVirtual.shown(), -1);
        EXPECT_EQ(onlyVirtual.dlg->deviceIndex(), -1);
    }
}

// A camera that opens but reports no frame size, or delivers frames in a format the window cannot
// convert, still shows the window. The capture then stops by itself, and the device is stopped
// exactly once.
TEST(CameraWindow, CaptureEndsByItselfOnAFrameItCannotUse)
{
    LogCapture log;
    CameraRig noSize({{"Zero", true, 0, 0}});
    noSize.dlg->nextCamera();
    EXPECT_TRUE(noSize.dlg->isVisible());
    ASSERT_TRUE(settleUntil([&] { return !noSize.dlg->capture().running(); }));
    EXPECT_TRUE(log.has("no frame size"));
    EXPECT_EQ(noSize.kit->stops(), std::vector<int>{0});

    CameraRig badFormat({{"Odd", true, 320, 240, -1}});
    badFormat.dlg->nextCamera();
    ASSERT_TRUE(settleUntil([&] { return !badFormat.dlg->capture().running(); }));
    EXPECT_TRUE(log.has("cannot convert"));

    // A camera that never delivers still stops at once.
    CameraRig silent({{"Silent"}}, 0);
    silent.dlg->nextCamera();
    EXPECT_TRUE(silent.dlg->capture().running());
    silent.dlg->stopCapture();
    EXPECT_FALSE(silent.dlg->capture().running());
    EXPECT_EQ(silent.kit->stops(), std::vector<int>{0});
}

// The refusal lasts only for the one request. The device that was set up is stopped once, the
// frame stays empty, and a later stopCapture finds nothing running and stops nothing more.
TEST(CameraWindow, ARefusedCaptureThreadLeavesTheCameraEmptyAndStopped)
{
    LogCapture log;
    CameraRig rig({{"Cam", true, 320, 240}});
    {
        const ThreadRefusal refusal;
        rig.dlg->nextCamera();
    }
    EXPECT_TRUE(log.has("no thread for the capture"));
    EXPECT_FALSE(rig.dlg->capture().running());
    EXPECT_EQ(rig.kit->stops(), std::vector<int>{0});
    bool empty = false;
    rig.dlg->capture().withFrame([&](const std::uint8_t* bgra, int, int) { empty = bgra == nullptr; });
    EXPECT_TRUE(empty);
    rig.dlg->stopCapture();  // nothing left to stop
    EXPECT_EQ(rig.kit->stops(), std::vector<int>{0});
}

// The frames come in as the bytes 0x30, 0x90, 0xD0 in blue, green, red order. The screen pixel is
// read four bytes a pixel with the first byte lowest, so a match is 0x30 | 0x90 << 8 | 0xD0 << 16
// = 0xD09030. The wait for three delivered frames uses up the default frame count of a setup.
TEST(CameraWindow, ShowsTheFramesColourOnTheScreen)
{
    CameraRig rig({{"USB Camera"}});
    rig.kit->setColour(0x30, 0x90, 0xD0);
    rig.dlg->nextCamera();
    ASSERT_TRUE(settleUntil([&] { return rig.kit->delivered() >= 3 && rig.dlg->QWidget::isVisible(); }));
    EXPECT_TRUE(rig.dlg->hasRenderer());

    auto screen = plat::createScreenSource();
    ASSERT_TRUE(screen);
    const QPoint centre = rig.dlg->geometry().center();
    std::uint32_t seen = 0;
    const bool matched = settleUntil([&] {
        if (!screen->capture())
            return false;
        const std::uint8_t* p = screen->pixels() + centre.y() * screen->lineSize() + centre.x() * 4;
        seen = p[0] | p[1] << 8 | p[2] << 16;
        return seen == 0xD09030u;
    });
    EXPECT_TRUE(matched) << std::hex << seen;
}

// Moving and resizing are saved. The resize below the least size ends at 200×150, and that is what
// is stored. Going full screen and back restores 100,120,200,150, and the four saved values come
// out unchanged afterwards.
TEST(CameraWindow, PlaceIsRememberedAndFullScreenTogglesWithoutSavingIt)
{
    CameraRig rig({{"USB Camera"}});
    const QSize screen = screenSize();
    rig.dlg->nextCamera();
    ASSERT_TRUE(settleUntil([&] { return rig.dlg->QWidget::isVisible(); }));
    EXPECT_EQ(rig.dlg->geometry(), CameraDlg::rememberedRect(screen, 400, 300, 10000, 10000));

    rig.dlg->move(100, 120);
    rig.dlg->resize(100, 100);  // below the least size
    ASSERT_TRUE(settleUntil([&] { return settings::readInt(settings::kCameraX) == 100; }));
    EXPECT_EQ(rig.dlg->size(), QSize(200, 150));
    // The width is saved apart from the move, so this waits for that save before reading the four
    // keys.
    settleUntil([] { return settings::readInt(settings::kCameraWidth) == 200; });
    const int saved[] = {settings::readInt(settings::kCameraWidth), settings::readInt(settings::kCameraHeight),
                         settings::readInt(settings::kCameraX), settings::readInt(settings::kCameraY)};
    EXPECT_EQ(saved[0], 200);
    EXPECT_EQ(saved[1], 150);
    EXPECT_EQ(saved[3], 120);

    auto doubleClick = [&] {
        const QPointF at(50, 50);
        QMouseEvent e(QEvent::MouseButtonDblClick, at, rig.dlg->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(rig.dlg.get(), &e);
    };
    doubleClick();
    EXPECT_TRUE(rig.dlg->isFullScreen());
    ASSERT_TRUE(settleUntil([&] { return rig.dlg->geometry() == QRect(QPoint(0, 0), screen); }));
    // Lets any save that the full screen change might make happen before the next step.
    settleAWhile();
    doubleClick();
    EXPECT_FALSE(rig.dlg->isFullScreen());
    ASSERT_TRUE(settleUntil([&] { return rig.dlg->geometry() == QRect(100, 120, 200, 150); }));
    settleAWhile();
    const int after[] = {settings::readInt(settings::kCameraWidth), settings::readInt(settings::kCameraHeight),
                         settings::readInt(settings::kCameraX), settings::readInt(settings::kCameraY)};
    EXPECT_TRUE(std::equal(std::begin(saved), std::end(saved), std::begin(after)));
}

}  // namespace
