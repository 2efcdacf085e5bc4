// One instance per user across real processes, and a second start reaching
// the first one's published main window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QtTestApp.h"
#include "platform/MessageWindow.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"

namespace {

using testsupport::TempDir;

// Listed as accepted when the window is published, so another process may send it.
constexpr unsigned WM_SHOW_SETTINGS = plat::WM_USER + 133;

// The pid suffix keeps concurrent test runs on separate locks.
std::string lockName() { return "{566E0663-FF9A-4496-8F96-ACF724CB9BBA}-" + std::to_string(getpid()); }

// Puts the output file in argv[2] after the mode, as the probe's main expects. Returns an empty
// list if the probe fails to start or to end.
std::vector<std::string> runProbe(const std::vector<std::string>& args, const TempDir& dir) {
    std::vector<std::string> all = {args[0], dir / "out"};
    all.insert(all.end(), args.begin() + 1, args.end());
    auto p = plat::Process::start({PLATFORM_PROBE, all});
    if (!p || !p->wait()) return {};
    return testsupport::readLines(dir / "out");
}

TEST(SingleInstance, OnlyOneProcessHoldsTheLockUntilItEnds) {
    TempDir dir;
    auto holder = plat::Process::start({PLATFORM_PROBE, {"lock", dir / "holder", lockName(), "60"}});
    ASSERT_TRUE(holder);
    // Waits for the holder's report so the lock is known to be taken before the checks.
    ASSERT_TRUE(testsupport::eventually([&] { return testsupport::readLines(dir / "holder").size() == 1; }));
    ASSERT_EQ(testsupport::readLines(dir / "holder")[0], "first");

    // A second claim from inside this process is refused too, not only one from another process.
    EXPECT_FALSE(plat::SingleInstance(lockName()).isFirst());
    EXPECT_EQ(runProbe({"lock", lockName(), "0"}, dir), std::vector<std::string>{"second"});

    // The holder is killed, not closed cleanly, yet the lock must still be free afterwards.
    holder->terminate();
    plat::SingleInstance after(lockName());
    EXPECT_TRUE(after.isFirst());
    struct stat st {};
    ASSERT_EQ(stat(after.lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

class RecordingWindow : public plat::MessageWindow {
public:
    std::vector<unsigned> got;

protected:
    // Records every message number delivered, for the checks below.
    std::intptr_t onMessage(unsigned msg, std::uintptr_t, std::intptr_t) override {
        got.push_back(msg);
        return 0;
    }
};

TEST(SingleInstance, ASecondProcessSignalsThePublishedWindowWithAcceptedMessagesOnly) {
    TempDir dir;
    RecordingWindow win;
    // The handle is what another process uses to reach the window. The list gives the only message
    // numbers that may be sent to it.
    std::uint64_t handle = plat::publishWindow(win.id(), {WM_SHOW_SETTINGS});
    ASSERT_GT(handle, 0u);
    ASSERT_LE(handle, 0x7FFFFFFFu);  // stored as a 32-bit profile integer

    EXPECT_EQ(runProbe({"signal", std::to_string(handle), std::to_string(WM_SHOW_SETTINGS)}, dir),
              std::vector<std::string>{"1"});
    // Delivery goes through the Qt event loop, so the events are pumped until the message arrives.
    ASSERT_TRUE(testsupport::processUntil([&] { return !win.got.empty(); }));
    EXPECT_EQ(win.got, std::vector<unsigned>{WM_SHOW_SETTINGS});

    // A message that could carry a pointer never crosses from another process.
    EXPECT_EQ(runProbe({"signal", std::to_string(handle), std::to_string(plat::WM_USER + 124)}, dir),
              std::vector<std::string>{"0"});

    // After unpublishing, the same handle must no longer reach the window.
    plat::unpublishWindow(handle);
    EXPECT_EQ(runProbe({"signal", std::to_string(handle), std::to_string(WM_SHOW_SETTINGS)}, dir),
              std::vector<std::string>{"0"});
    // Pending events are handled once, so a wrongly delivered message would show up in got.
    QCoreApplication::processEvents();
    EXPECT_EQ(win.got.size(), 1u);
}

}  // namespace
