// The main dialog as the program runs it: tray menu, whiteboard library bound
// and unloaded around the dialog's life, reports on identification, the
// welcome screen shown at start, and the end on WM_QUIT_APP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <thread>

#include <QMenu>
#include <QTimer>

#include "UiApp.h"
#include "fixture/PainterFixtureControl.h"
#include "net/AppContext.h"
#include "net/Settings.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "ui/Castora3Dlg.h"
#include "ui/DialogLinks.h"
#include "ui/WelcomeWnd.h"
#include "ui/WindowMessages.h"

namespace {
using namespace castora3;
namespace fs = std::filesystem;

struct Recorder : plat::MessageTarget {
    std::vector<unsigned> posted;
    bool post(unsigned msg, std::uintptr_t, std::intptr_t) override
    {
        posted.push_back(msg);
        return true;
    }
    bool send(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t*) override { return false; }
};

// The whiteboard library where the dialog looks for it, for one test.
struct BoardLibraryInProgramFolder {
    fs::path path = fs::path(plat::programDir()) / "libInkboard.so";
    BoardLibraryInProgramFolder() { fs::copy_file(FIXTURE_FULL, path, fs::copy_options::overwrite_existing); }
    ~BoardLibraryInProgramFolder() { fs::remove(path); }
};

TEST(MainDialogTest, RunsWithTrayBoardAndWelcomeScreenAndEndsOnQuit)
{
    uiApp();
    plat::profile().setRoot("Vantorel", "ui_window_tests");
    settings::writeInt(settings::kAutoHide, 0);
    settings::writeInt(settings::kPainterBk, 0x43452D);
    BoardLibraryInProgramFolder library;
    fixture::clearCalls();
    fixture::resetUnloaded();

    std::vector<std::string> reports;
    DialogLinks saved = dialogLinks();
    dialogLinks().sendToAll = [&](const char* className, const Json::Value& inner) {
        reports.push_back(std::string(className).substr(std::string(className).rfind('.') + 1) + ":" +
                          inner["state"].asString());
    };
    dialogLinks().boundAddress = [] { return std::uint32_t(inet_addr("127.0.0.2")); };

    int result = -1;
    {
        CCastora3Dlg dialog;
        EXPECT_EQ(CCastora3Dlg::instance(), &dialog);
        // The background reaches the board before anything can open it.
        EXPECT_EQ(fixture::calls(), "setPainterBackground:4408621;setOwner:" + std::to_string(dialog.windowId()) + ";");

        QStringList items;
        for (QAction* a : dialog.trayMenu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(items, (QStringList{"关于(&A)", "设置", "断开连接", "-", "退出(&X)"}));

        ASSERT_TRUE(plat::postMessage(dialog.windowId(), WM_PEER_CONNECTION, 1, inet_addr("192.168.1.7")));
        // Exit from the tray menu while the settings window is open: it is told
        // to close, then the dialog ends. Later than the 200 ms start timer, so
        // the welcome screen is up by then.
        auto settingsWindow = std::make_shared<Recorder>();
        appContext().settingsWnd = plat::registerTarget(settingsWindow);
        QAction* exit = dialog.trayMenu()->actions().at(4);
        QTimer::singleShot(1000, [exit] { exit->trigger(); });
        result = dialog.run();
        EXPECT_TRUE(dialog.welcomeWindow()->isVisible());
        EXPECT_EQ(settingsWindow->posted, std::vector<unsigned>{plat::WM_CLOSE});
        plat::unregisterTarget(appContext().settingsWnd.exchange(0));
    }
    dialogLinks() = saved;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CCastora3Dlg::instance(), nullptr);
    EXPECT_EQ(reports, (std::vector<std::string>{"MsgDrawingBoardState:1", "MsgBrushState:0", "MsgSpotState:0",
                                                 "MsgGlassState:0"}));
    // Unloaded at the end without closing the board first.
    EXPECT_TRUE(fixture::unloaded());
    EXPECT_EQ(fixture::calls().find("closePainter"), std::string::npos);
}

}  // namespace

namespace {
using namespace castora3;

// A receiving thread inside a direct call that itself waits for the
// user-interface thread: the dialog's end serves it, then tears down.
TEST(MainDialogTest, EndWaitsForDirectCallsAndServesTheirSends)
{
    uiApp();
    plat::profile().setRoot("Vantorel", "ui_window_tests");
    std::atomic<bool> inside{false};
    bool called = false;
    bool served = false;
    std::thread receiver;
    {
        CCastora3Dlg dialog;
        const plat::WindowId window = dialog.windowId();
        receiver = std::thread([&] {
            called = CCastora3Dlg::withHub([&](MessageHub& hub) {
                inside = true;
                served = plat::sendMessage(window, WM_BRUSH_COMMAND, 3, 0);
                hub.zoomGlass(0.1f);  // the hub must still be there (AddressSanitizer watches)
            });
        });
        while (!inside)
            std::this_thread::yield();
    }
    receiver.join();
    EXPECT_TRUE(called);
    EXPECT_TRUE(served);
    EXPECT_FALSE(CCastora3Dlg::withHub([](MessageHub&) {}));
}

}  // namespace
