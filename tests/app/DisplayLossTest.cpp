// The real program on an X display of its own that dies while it runs: the
// program must end in its usual order (log written to the end, siblings
// ended, no crash) instead of being ended from inside the X library.
#include "TestHome.h"

#include "OwnProcess.h"
#include "bedrock/Bedrock.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Waits for something another process does; the bound only keeps a broken
// program from hanging the run.
bool eventually(const std::function<bool()>& done, int seconds = 60)
{
    for (int i = 0; i < seconds * 100; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> logLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("] ");
        lines.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return lines;
}

// Processes whose command line names the folder: everything this program
// run started (its siblings run from its folder or keep their state in its home).
std::vector<siblings::ProcessIdentity> processesMentioning(const std::string& folder)
{
    std::vector<siblings::ProcessIdentity> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        if (std::stoi(name) == ::getpid()) continue;
        std::string line = readFile(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        const auto process = siblings::identifyOwnProcess(std::stoi(name));
        if (line.find(folder) != std::string::npos && siblings::isRunning(process)) found.push_back(process);
    }
    return found;
}

std::string describe(const std::vector<siblings::ProcessIdentity>& processes)
{
    std::string text;
    for (const auto& p : processes) {
        std::string line = readFile("/proc/" + std::to_string(p.pid) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        text += "\n  " + line;
    }
    return text;
}

class DisplayLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.apply();
        bin = home.root / "bin";
        fs::copy(CASTORA_BIN_DIR, bin, fs::copy_options::recursive);
        for (const char* left : {"Castora3.log", "Castora3.dmp"}) fs::remove(bin / left);
        plat::Profile profile((home.root / "config" / "Vantorel" / "Castora3.ini").string());
        profile.writeInt("DBG", "on", 1);
        profile.writeInt("DBG", "file", 1);
        profile.writeInt("SET", "AUTO_HIDE", 1);
        startDisplay();
    }
    void TearDown() override
    {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        for (const auto& left : processesMentioning(home.root.string())) ::kill(left.pid, SIGKILL);
        if (xserver > 0) {
            ::kill(xserver, SIGKILL);
            ::waitpid(xserver, nullptr, 0);
        }
        fs::remove_all(home.root);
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

    TestHome home{"display-loss"};
    fs::path bin;
    std::string display;
    int xserver = 0;
    int program = 0;
};

TEST_F(DisplayLoss, TheProgramEndsInOrderAndLeavesNoSiblingRunning)
{
    siblings::SpawnOptions options;
    options.folder = bin.string();
    options.newSession = false;
    options.environment = {"DISPLAY=" + display};
    program = siblings::spawnProcess((bin / "Castora3").string(), {}, options);
    ASSERT_GT(program, 0);
    const fs::path log = bin / "Castora3.log";
    // Up with its siblings: the slide companion is watched 3 s after the start.
    ASSERT_TRUE(eventually([&] {
        const auto lines = logLines(log);
        return std::find(lines.begin(), lines.end(), "SlideHand is running") != lines.end();
    })) << readFile(log);
    const auto siblingsRunning = processesMentioning(home.root.string());
    EXPECT_GE(siblingsRunning.size(), 3u) << "web and FTP servers and the slide companion" << describe(siblingsRunning);

    ::kill(xserver, SIGKILL);
    ::waitpid(xserver, nullptr, 0);
    xserver = 0;

    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(program, &status, WNOHANG) == program; })) << "still running";
    program = 0;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_FALSE(fs::exists(bin / "Castora3.dmp")) << readFile(bin / "Castora3.dmp");

    const std::vector<std::string> order = {
        "Main Dialog End",       "filedock & nginx closed", "actHandler cleared", "LiveService destroyed",
        "ScreenCaptureService destroyed", "netSrv freed",   "threadpool freed",
    };
    std::vector<std::string> seen;
    for (const std::string& line : logLines(log))
        if (std::find(order.begin(), order.end(), line) != order.end()) seen.push_back(line);
    EXPECT_EQ(seen, order) << readFile(log);
    EXPECT_TRUE(eventually([&] { return processesMentioning(home.root.string()).empty(); }, 10))
        << describe(processesMentioning(home.root.string()));
}

}  // namespace
