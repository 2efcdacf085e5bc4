// Start-up and shutdown of the application object with recording hooks in
// place of the later components: the order of the shutdown lines, the pool
// drained before anything its tasks use is freed, the settings written, the
// document folder prepared, and the log freed on the failed start as well.
#include "app/Castora3App.h"
#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/Settings.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "TestHome.h"
#include "ui/WindowMessages.h"

#include <QApplication>
#include <arpa/inet.h>
#include <sstream>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace castora3;
namespace fs = std::filesystem;

namespace {

// The fixture gives each test its own home folder and a console log that is captured from standard
// output.
class StartupTest : public ::testing::Test {
protected:
    // Creates one QApplication for the whole process, using the offscreen platform set just
    // before. argc and argv are static because Qt requires them to stay valid for the
    // application's lifetime, and the application is never deleted.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            new QApplication(argc, argv);
        }
    }
    // The home must be applied before the profile is first used, so settings go under this test's
    // config folder. The debug settings turn logging on and send it to the console.
    void SetUp() override
    {
        home.apply();
        plat::profile().setRoot("Vantorel");
        // Console log: the lines land on standard output, where the test reads them.
        settings::writeInt(settings::kDbgOn, 1);
        settings::writeInt(settings::kDbgFile, 0);
    }
    // Only the first test starts quitter, so it is joined only when it was started.
    void TearDown() override
    {
        fs::remove_all(home.root);
        if (quitter.joinable()) {
            quitter.join();
        }
    }

    // Drops everything up to and including the first "] ", so "[stamp] netSrv freed" becomes
    // "netSrv freed". A line without "] " is kept whole.
    static std::vector<std::string> lines(const std::string& out)
    {
        std::vector<std::string> result;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("] ");
            result.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return result;
    }

    TestHome home{"startup-test"};
    std::thread quitter;
};

}  // namespace

TEST_F(StartupTest, RunsUntilQuitThenShutsDownInOrder)
{
    const fs::path docDir = home.documents() / "Pellamar";
    fs::create_directories(docDir / ".temp" / "public");
    std::ofstream(docDir / ".temp" / "public" / "stale.jpg") << "x";

    // lock, cv and released hold the pool task back until stopSessions runs.
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> taskDone{false};
    std::atomic<bool> taskDoneWhenServerFreed{false};
    std::string siblingsDocDir;

    StartupHooks hooks;
    hooks.startPeerServer = [](std::uint32_t& address) {
        address = htonl(0x7F000002);
        return true;
    };
    hooks.startSiblings = [&](const std::string& dir) { siblingsDocDir = dir; };
    // The task blocks until stopSessions releases it, then sleeps 100 ms before logging. Shutdown
    // therefore has to wait for a task that is really still running, and "pool task done" must
    // land between "sessions stopped" and "siblings stopped".
    hooks.createBridge = [&] {
        // Work a session queued: it may still be running when the dialog ends.
        appContext().threadPool.load()->schedule([&] {
            std::unique_lock<std::mutex> guard(lock);
            cv.wait(guard, [&] { return released; });
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            bedrock::logout("pool task done");
            taskDone = true;
        });
    };
    // The quitter spins until the main window handle is published, then posts WM_QUIT_APP to it.
    // This ends the dialog loop inside initInstance.
    hooks.startLiveService = [&] {
        quitter = std::thread([] {
            while (appContext().mainWnd.load() == 0) {
                std::this_thread::yield();
            }
            plat::postMessage(appContext().mainWnd.load(), WM_QUIT_APP, 0, 0);
        });
    };
    // Logging comes before the release, so "sessions stopped" always precedes "pool task done" in
    // the output.
    hooks.stopSessions = [&] {
        bedrock::logout("sessions stopped");
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        cv.notify_all();
    };
    hooks.stopSiblings = [] { bedrock::logout("siblings stopped"); };
    // Records whether the pool task had already finished when the peer server was freed. This
    // shows the pool drained before the server went.
    hooks.freePeerServer = [&] { taskDoneWhenServerFreed = taskDone.load(); };
    hooks.freeDispatcher = [] { bedrock::logout("dispatcher freed"); };

    ::testing::internal::CaptureStdout();
    int rc = -1;
    {
        CCastora3App app(hooks);
        rc = app.initInstance();
        EXPECT_EQ(bedrock::processLogger(), nullptr);  // freed at the end of shutdown
    }
    const auto out = lines(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(taskDoneWhenServerFreed);

    // Only these lines are compared, in this order; every other output line is filtered out below.
    // A repeated line would still show up in seen.
    const std::vector<std::string> expected = {
        "Castora3 - DBG",
        "Main Dialog End",
        "sessions stopped",
        "pool task done",
        "siblings stopped",
        "filedock & nginx closed",
        "actHandler cleared",
        "LiveService destroyed",
        "ScreenCaptureService destroyed",
        "netSrv freed",
        "dispatcher freed",
        "threadpool freed",
    };
    std::vector<std::string> seen;
    for (const std::string& line : out) {
        if (std::find(expected.begin(), expected.end(), line) != expected.end()) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected);

    // The profile root is set again before the settings are read back.
    plat::profile().setRoot("Vantorel");
    EXPECT_EQ(settings::readText(settings::kBindIp), "127.0.0.2");
    // A non-zero kMainWnd shows the dialog stored its window handle.
    EXPECT_NE(settings::readInt(settings::kMainWnd), 0);
    EXPECT_EQ(siblingsDocDir, docDir.string());
    for (const char* sub : {"Record", "Snapshot", ".temp", ".temp/public"}) {
        EXPECT_TRUE(fs::is_directory(docDir / sub)) << sub;
    }
    EXPECT_TRUE(fs::is_empty(docDir / ".temp" / "public"));
}

// startPeerServer fails, so initInstance must return 1 without running startSiblings or
// createBridge.
TEST_F(StartupTest, FailedPeerServerEndsBeforeTheDialogAndFreesTheLog)
{
    StartupHooks hooks;
    bool laterStepRan = false;
    hooks.startPeerServer = [](std::uint32_t&) { return false; };
    hooks.startSiblings = [&](const std::string&) { laterStepRan = true; };
    hooks.createBridge = [&] { laterStepRan = true; };
    std::vector<std::string> freed;
    // Each free hook records whether the process log was still published when it ran. The expected
    // pair therefore shows both were freed in order, before the log itself.
    hooks.freePeerServer = [&] { freed.push_back(bedrock::processLogger() ? "server, logged" : "server"); };
    hooks.freeDispatcher = [&] { freed.push_back(bedrock::processLogger() ? "dispatcher, logged" : "dispatcher"); };

    CCastora3App app(hooks);
    EXPECT_EQ(app.initInstance(), 1);
    EXPECT_FALSE(laterStepRan);
    EXPECT_EQ(freed, (std::vector<std::string>{"server, logged", "dispatcher, logged"}));
    EXPECT_EQ(bedrock::processLogger(), nullptr);
    EXPECT_EQ(app.logger(), nullptr);
    EXPECT_EQ(settings::readInt(settings::kMainWnd), 0);  // no dialog was made
}

// Under Wayland the grab and the injected input reach only X11 windows; start-up
// says so once, in the log, before anything else is started.
TEST_F(StartupTest, AWaylandSessionIsToldOnceInTheLog)
{
    // By this table, the notice is expected when XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY
    // is set and non-empty. An empty WAYLAND_DISPLAY counts as unset.
    struct Case {
        const char* sessionType;  // null: unset
        const char* waylandDisplay;
        bool told;
    };
    const Case cases[] = {
        {"wayland", nullptr, true},
        {"x11", "wayland-0", true},
        {nullptr, "wayland-1", true},
        {"x11", nullptr, false},
        {"x11", "", false},
        {nullptr, nullptr, false},
        {"tty", nullptr, false},
    };
    const std::string sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").toStdString();
    const bool hadSessionType = qEnvironmentVariableIsSet("XDG_SESSION_TYPE");
    const std::string waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
    const bool hadWaylandDisplay = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    // A null value unsets the variable rather than setting it to empty.
    auto put = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.sessionType ? c.sessionType : "(unset)") + " / " +
                                  (c.waylandDisplay ? c.waylandDisplay : "(unset)");
        put("XDG_SESSION_TYPE", c.sessionType);
        put("WAYLAND_DISPLAY", c.waylandDisplay);
        StartupHooks hooks;
        // The failing peer server ends start-up at once. Its marker line shows whether the notice
        // was logged before it.
        hooks.startPeerServer = [](std::uint32_t&) {
            bedrock::logout("peer server started");
            return false;
        };
        ::testing::internal::CaptureStdout();
        // A temporary app per case, so every case starts fresh from the environment just set.
        CCastora3App(hooks).initInstance();
        const auto out = lines(::testing::internal::GetCapturedStdout());
        std::vector<std::string> told;
        for (const std::string& line : out) {
            if (line.find("Wayland") != std::string::npos || line == "peer server started") {
                told.push_back(line);
            }
        }
        ASSERT_FALSE(told.empty()) << label;
        // Exactly one Wayland line plus the marker when told, only the marker otherwise.
        EXPECT_EQ(told.size(), c.told ? 2u : 1u) << label;
        // The marker comes last, so any notice came before the peer server started.
        EXPECT_EQ(told.back(), "peer server started") << label;
        if (c.told) {
            EXPECT_NE(told.front().find("only X11 windows"), std::string::npos) << told.front();
            EXPECT_NE(told.front().find("X11 session at login"), std::string::npos) << told.front();
        }
    }
    put("XDG_SESSION_TYPE", hadSessionType ? sessionType.c_str() : nullptr);
    put("WAYLAND_DISPLAY", hadWaylandDisplay ? waylandDisplay.c_str() : nullptr);
}
