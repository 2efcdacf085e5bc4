// Test helper: the real program run from a copy of its whole folder (its
// siblings with it) in a private home, and what a test reads back: its log
// and the processes it left.
#pragma once

#include "TestHome.h"

#include "OwnProcess.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace programrun {

namespace fs = std::filesystem;

// Waits for something another process does; the bound only keeps a broken
// program from hanging the run.
inline bool eventually(const std::function<bool()>& done, int seconds = 60)
{
    for (int i = 0; i < seconds * 100; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> logLines(const fs::path& file)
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
inline std::vector<siblings::ProcessIdentity> processesMentioning(const std::string& folder)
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

inline std::string describe(const std::vector<siblings::ProcessIdentity>& processes)
{
    std::string text;
    for (const auto& p : processes) {
        std::string line = readFile("/proc/" + std::to_string(p.pid) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        text += "\n  " + line;
    }
    return text;
}


// The lines of the program's ordered shutdown, in their order.
inline const std::vector<std::string>& shutdownOrder()
{
    static const std::vector<std::string> order = {
        "Main Dialog End",       "filedock & nginx closed", "actHandler cleared", "LiveService destroyed",
        "ScreenCaptureService destroyed", "netSrv freed",   "threadpool freed",
    };
    return order;
}

// Which of the shutdown's lines the log holds, in the log's order.
inline std::vector<std::string> shutdownLinesIn(const fs::path& log)
{
    std::vector<std::string> seen;
    for (const std::string& line : logLines(log))
        if (std::find(shutdownOrder().begin(), shutdownOrder().end(), line) != shutdownOrder().end())
            seen.push_back(line);
    return seen;
}

// The program folder copied into a private home, logging to a file.
class ProgramRun : public ::testing::Test {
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
    }
    void TearDown() override
    {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        for (const auto& left : processesMentioning(home.root.string())) ::kill(left.pid, SIGKILL);
        fs::remove_all(home.root);
    }

    // Starts the program with extra environment entries; its standard error
    // goes to a file beside its log.
    void startProgram(std::vector<std::string> environment = {})
    {
        const int err = ::open((bin / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        siblings::SpawnOptions options;
        options.folder = bin.string();
        options.newSession = false;
        options.stderrFd = err;
        options.environment = std::move(environment);
        program = siblings::spawnProcess((bin / "Castora3").string(), {}, options);
        ::close(err);
        ASSERT_GT(program, 0);
    }
    // Up with its siblings: the slide companion is watched 3 s after the start.
    bool waitUntilUp()
    {
        return eventually([&] {
            const auto lines = logLines(log());
            return std::find(lines.begin(), lines.end(), "SlideHand is running") != lines.end();
        });
    }
    // The program's exit status once it has ended (-1 when it does not end).
    int waitForEnd()
    {
        int status = -1;
        if (!eventually([&] { return ::waitpid(program, &status, WNOHANG) == program; })) return -1;
        program = 0;
        return status;
    }
    fs::path log() const { return bin / "Castora3.log"; }
    std::string errors() const { return readFile(bin / "stderr.txt"); }

    TestHome home{"program-run"};
    fs::path bin;
    int program = 0;
};

}  // namespace programrun
