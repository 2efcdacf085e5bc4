// Child processes: arguments reach the child unchanged (no shell), waits keep
// their time limit, and a dropped handle leaves no zombie.
#include "bedrock/Bedrock.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

using namespace bedrock;
namespace fs = std::filesystem;

TEST(Process, ArgumentsReachTheChildUnchanged)
{
    const fs::path dir = fs::temp_directory_path() / ("proc-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> args = {"a b", "\"quoted\"", "x; touch pwned", "$(id)", "中文"};
    std::vector<std::string> params = {"-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > out.txt",
                                       "sh"};
    params.insert(params.end(), args.begin(), args.end());
    ProcessHandle child = simpleShellExecute("/bin/sh", dir.string(), params, false);
    ASSERT_FALSE(child.empty());
    EXPECT_TRUE(waitForEvent(child, -1));
    EXPECT_TRUE(child.empty());

    std::ifstream in(dir / "out.txt");  // written in the given folder
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) {
        got.push_back(line);
    }
    EXPECT_EQ(got, args);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    fs::remove_all(dir);
}

TEST(Process, WaitLimitsAndMissingPrograms)
{
    ProcessHandle none;
    EXPECT_TRUE(waitForEvent(none, 1000));

    ProcessHandle missing = simpleShellExecute("/nonexistent/program", {}, {}, false);
    EXPECT_TRUE(missing.empty());

    ProcessHandle sleeper = simpleShellExecute("sleep", {}, {"30"}, false);
    ASSERT_FALSE(sleeper.empty());
    const int pid = sleeper.pid();
    EXPECT_FALSE(waitForEvent(sleeper, 50));
    EXPECT_TRUE(sleeper.empty());  // cleared all the same
    kill(pid, SIGTERM);
    // The reaper collects it: the pid stops being a child of ours.
    for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Process, DroppedHandleLeavesNoZombie)
{
    int pid = -1;
    {
        ProcessHandle quick = simpleShellExecute("true", {}, {}, false);
        ASSERT_FALSE(quick.empty());
        pid = quick.pid();
    }
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        gone = !stat;  // a zombie would keep its /proc entry
        if (!gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(gone);
}
