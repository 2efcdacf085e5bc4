// The real program on an X display of its own that dies while it runs: the
// program must end in its usual order (log written to the end, siblings
// ended, no crash) instead of being ended from inside the X library.
#include "ProgramRun.h"

namespace {

using namespace programrun;

class DisplayLoss : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        startDisplay();
    }
    void TearDown() override
    {
        ProgramRun::TearDown();
        if (xserver > 0) {
            ::kill(xserver, SIGKILL);
            ::waitpid(xserver, nullptr, 0);
        }
    }

    // A private X server on the first free display number from 40 on.
    void startDisplay()
    {
        for (int number = 40; number < 100 && xserver <= 0; ++number) {
            if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            siblings::SpawnOptions options;
            options.newSession = false;
            const int pid = siblings::spawnProcess(
                "/usr/bin/Xvfb", {":" + std::to_string(number), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                options);
            ASSERT_GT(pid, 0);
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
            bool ended = false;
            eventually([&] { return fs::exists(socket) || (ended = ::waitpid(pid, nullptr, WNOHANG) == pid); }, 30);
            if (ended) continue;  // taken meanwhile by someone else
            xserver = pid;
            display = ":" + std::to_string(number);
        }
        ASSERT_GT(xserver, 0) << "no free display";
    }

    std::string display;
    int xserver = 0;
};

TEST_F(DisplayLoss, TheProgramEndsInOrderAndLeavesNoSiblingRunning)
{
    startProgram({"DISPLAY=" + display});
    ASSERT_TRUE(waitUntilUp()) << readFile(log());
    const auto siblingsRunning = processesMentioning(home.root.string());
    EXPECT_GE(siblingsRunning.size(), 3u) << "web and FTP servers and the slide companion" << describe(siblingsRunning);

    ::kill(xserver, SIGKILL);
    ::waitpid(xserver, nullptr, 0);
    xserver = 0;

    const int status = waitForEnd();
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_FALSE(fs::exists(bin / "Castora3.dmp")) << readFile(bin / "Castora3.dmp");
    EXPECT_EQ(shutdownLinesIn(log()), shutdownOrder()) << readFile(log());
    EXPECT_TRUE(eventually([&] { return processesMentioning(home.root.string()).empty(); }, 10))
        << describe(processesMentioning(home.root.string()));
}

}  // namespace
