// Child processes: arguments reach the child untouched, waits, ends, reaping
// and the by-name operations limited to our own processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "platform/Process.h"

namespace {

using testsupport::TempDir;

// Returns true once the pid has no /proc entry. A zombie keeps its entry until it is waited for,
// so this checks that a wait happened, not only that the child ended.
bool reaped(pid_t pid) {
    // Still listed while it is a zombie; gone once someone waited for it.
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Every argument here would be split, expanded or run if a shell parsed the command line. The
// probe's args mode writes argv[3] onwards one per line, so the output must equal args exactly,
// with the empty string on its own line. The pwned file can only appear if the $(touch ...) text
// was run.
TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
    TempDir dir;
    const std::vector<std::string> args = {
        "with space", "\"double\" 'single'", "a;b && c | d", "$(touch " + dir / "pwned" + ")", "*", "", "中文 参数",
    };
    // The probe reads the mode from argv[1] and the output file from argv[2], so the test
    // arguments arrive as argv[3] onwards.
    std::vector<std::string> all = {"args", dir / "out"};
    all.insert(all.end(), args.begin(), args.end());
    auto p = plat::Process::start({PLATFORM_PROBE, all});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->wait());
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(testsupport::readLines(dir / "out"), args);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Process, StartsInTheAskedFolderAndReportsTheExitCode) {
    TempDir dir;
    // The third field is the folder the child starts in. The probe's cwd mode writes getcwd() to
    // the output file, so the file must read back as dir.path().
    auto p = plat::Process::start({PLATFORM_PROBE, {"cwd", dir / "out"}, dir.path(), true});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->wait());
    EXPECT_EQ(testsupport::readLines(dir / "out"), std::vector<std::string>{dir.path()});

    // The exit mode returns stoi(argv[3]) from main, so "7" becomes the exit status.
    auto q = plat::Process::start({PLATFORM_PROBE, {"exit", dir / "out", "7"}});
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait());
    EXPECT_EQ(q->exitCode(), 7);
}

TEST(Process, ChildrenKeepNoneOfOurDescriptors) {
    TempDir dir;
    // Both start paths are checked: the fifth field picks attached or detached, as the failure
    // message labels it.
    for (bool detached : {false, true}) {
        // A pipe whose ends lack close-on-exec, as a library's socket may.
        int ends[2];
        // pipe() sets no close-on-exec flag, so both ends would survive the child's exec unless
        // the start code closes them itself.
        ASSERT_EQ(pipe(ends), 0);
        auto p = plat::Process::start({PLATFORM_PROBE, {"sleep", dir / "out", "60"}, {}, true, detached});
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->running());
        // With our write end closed, the reader sees the end unless the child holds a copy.
        close(ends[1]);
        // The read is made non-blocking so a child that held the write end gives -1 instead of
        // hanging the test for 60 seconds. A return of 0 means end of file.
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        char byte = 0;
        EXPECT_EQ(read(ends[0], &byte, 1), 0) << (detached ? "detached" : "attached") << " child kept the pipe";
        close(ends[0]);
        // Ends the 60-second sleeper before the next loop iteration or the end of the test.
        p->terminate();
    }
}

TEST(Process, MissingProgramGivesNoProcess) {
    // The three cases are a missing absolute path, a failed PATH lookup and an empty name. In
    // each, start itself must return nothing, not a handle to a child that fails afterwards.
    EXPECT_FALSE(plat::Process::start({"/nonexistent/program", {}}));
    EXPECT_FALSE(plat::Process::start({"no-such-program-on-path", {}}));
    EXPECT_FALSE(plat::Process::start({"", {}}));
}

TEST(Process, WaitWithALimitThenTerminate) {
    TempDir dir;
    auto p = plat::Process::start({PLATFORM_PROBE, {"sleep", dir / "out", "60"}});
    ASSERT_TRUE(p);
    // The limit is far below the child's 60-second sleep, so the wait must time out with false and
    // leave the child running.
    EXPECT_FALSE(p->wait(30));
    EXPECT_TRUE(p->running());
    p->terminate();
    EXPECT_FALSE(p->running());
    // A child ended by a signal reports 128 plus the signal number. SIGTERM is 15 on Linux, so
    // this is 143.
    EXPECT_EQ(p->exitCode(), 128 + SIGTERM);
    // No wait follows, so terminate must have reaped the child itself.
    EXPECT_TRUE(reaped(p->pid()));
}

TEST(Process, DroppedHandlesLeaveNoZombie) {
    TempDir dir;
    std::vector<pid_t> pids;
    for (bool detached : {false, true}) {
        // Each handle is dropped at the end of its iteration while the child may still be running.
        // Only the pids are kept, to check afterwards that something waited for each child.
        auto p = plat::Process::start({PLATFORM_PROBE, {"exit", dir / "out", "0"}, {}, false, detached});
        ASSERT_TRUE(p);
        pids.push_back(p->pid());
    }
    // Polled with eventually, because the children end on their own schedule.
    for (pid_t pid : pids) EXPECT_TRUE(testsupport::eventually([pid] { return reaped(pid); })) << pid;
}

TEST(Process, ByNameFindsAndEndsOnlyThoseProcesses) {
    // A private copy of the probe, so no other test's children share the name.
    TempDir dir;
    // The pid in the name keeps parallel test runs from matching each other's copies.
    const std::string name = "probe-" + std::to_string(getpid());
    std::filesystem::copy_file(PLATFORM_PROBE, dir / name);
    // a and b run the copy under the private name. other runs the original probe, so it must be
    // neither found nor killed.
    auto a = plat::Process::start({dir / name, {"sleep", dir / "a", "60"}});
    auto b = plat::Process::start({dir / name, {"sleep", dir / "b", "60"}});
    auto other = plat::Process::start({PLATFORM_PROBE, {"sleep", dir / "c", "60"}});
    ASSERT_TRUE(a && b && other);

    auto found = plat::findProcessesByName(name);
    std::sort(found.begin(), found.end());
    std::vector<pid_t> expected = {a->pid(), b->pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    // The return value counts the processes killed: only a and b.
    EXPECT_EQ(plat::killProcessesByName(name), 2);
    EXPECT_TRUE(a->wait(-1));
    EXPECT_TRUE(b->wait(-1));
    EXPECT_TRUE(other->running());
    EXPECT_TRUE(plat::findProcessesByName(name).empty());
    other->terminate();
}

}  // namespace
