// The real program in a copy of its folder: a second start only signals the
// running one, which opens its settings window; SIGTERM then closes that
// window and runs the ordered shutdown; and DBG/on 0 writes no log.
#include "bedrock/Bedrock.h"
#include "platform/Profile.h"
#include "TestHome.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Waits for something another process does; the bound only keeps a broken
// program from hanging the run.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 3000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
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

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.apply();
        // The log goes beside the program, so the program runs from a copy of its folder.
        bin = home.root / "bin";
        fs::create_directories(bin);
        for (const auto& entry : fs::directory_iterator(CASTORA_BIN_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name == "Castora3" || name == "lm.pd" || name == "language" ||
                name.find(".so") != std::string::npos) {
                fs::copy(entry.path(), bin / name, fs::copy_options::recursive);
            }
        }
    }
    void TearDown() override
    {
        // A program left running by a failed check must not outlive the test.
        for (bedrock::ProcessHandle* handle : {&first, &second}) {
            if (!handle->empty()) {
                ::kill(handle->pid(), SIGKILL);
                waitForEvent(*handle, -1);
            }
        }
        fs::remove_all(home.root);
    }

    void writeDbg(int on, int file)
    {
        plat::Profile profile((home.root / "config" / "Vantorel" / "Castora3.ini").string());
        profile.writeInt("DBG", "on", on);
        profile.writeInt("DBG", "file", file);
    }
    bedrock::ProcessHandle start()
    {
        return bedrock::simpleShellExecute((bin / "Castora3").string(), bin.string(), {}, false);
    }
    // What the crash filter left, to explain a program that never came up.
    std::string crashReport() const
    {
        std::ifstream in(bin / "Castora3.dmp");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int mainWnd() { return bedrock::getCurrentUserRegInt("Vantorel/Castora3/SET", "MAINWND"); }

    TestHome home{"program-test"};
    fs::path bin;
    bedrock::ProcessHandle first;
    bedrock::ProcessHandle second;
};

}  // namespace

TEST_F(ProgramTest, SecondStartSignalsTheFirstAndSigtermShutsDownInOrder)
{
    writeDbg(1, 1);
    first = start();
    ASSERT_FALSE(first.empty());
    const int firstPid = first.pid();
    // Read from disk, as the second start reads it.
    ASSERT_TRUE(eventually([] { return mainWnd() != 0; })) << crashReport();

    second = start();
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(waitForEvent(second, 30000));  // ends at once, never runs a dialog

    const fs::path log = bin / "Castora3.log";
    EXPECT_TRUE(eventually([&] { return contains(logLines(log), "settings window opened"); }));

    ASSERT_EQ(::kill(firstPid, SIGTERM), 0);
    EXPECT_TRUE(waitForEvent(first, 30000));

    const std::vector<std::string> order = {
        "settings window opened",
        "settings window closed",
        "Main Dialog End",
        "filedock & nginx closed",
        "actHandler cleared",
        "LiveService destroyed",
        "ScreenCaptureService destroyed",
        "netSrv freed",
        "threadpool freed",
    };
    std::vector<std::string> seen;
    for (const std::string& line : logLines(log)) {
        if (contains(order, line)) {
            seen.push_back(line);
        }
    }
    // Each once: the second start wrote nothing into the log.
    EXPECT_EQ(seen, order);
}

TEST_F(ProgramTest, DbgOffWritesNoLogWhateverFileSays)
{
    writeDbg(0, 1);
    first = start();
    ASSERT_FALSE(first.empty());
    const int pid = first.pid();
    ASSERT_TRUE(eventually([] { return mainWnd() != 0; })) << crashReport();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(waitForEvent(first, 30000));
    EXPECT_FALSE(fs::exists(bin / "Castora3.log"));
}
