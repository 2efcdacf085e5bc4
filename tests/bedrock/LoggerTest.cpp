// The log writes whole lines from many threads, stays silent when switched
// off, and the process-wide logout reaches the published log or nothing.
#include "bedrock/Bedrock.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace bedrock;
namespace fs = std::filesystem;

namespace {
// Reads the file line by line; a missing file yields no lines.
std::vector<std::string> readLines(const fs::path& p)
{
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
}  // namespace

// Four threads write 200 lines each, and one wide line follows: 801 lines. 801 distinct texts show
// that no line was lost, duplicated or interleaved.
TEST(Logger, FileGetsWholeLinesFromManyThreads)
{
    const fs::path file = fs::temp_directory_path() / ("logger-" + std::to_string(getpid()) + ".log");
    fs::remove(file);
    {
        // The logger is destroyed at the end of this scope, before the file is read back.
        Logger log(file.string(), true);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i) {
                    log.logout("thread %d line %d", t, i);
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        log.logout(L"wide %ls %d", L"设置 \U0001F600", 7);
    }
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 801u);
    std::set<std::string> seen;
    for (const auto& line : lines) {
        ASSERT_EQ(line.front(), '[') << line;  // time stamp first
        seen.insert(line.substr(line.find("] ") + 2));
    }
    EXPECT_EQ(seen.size(), 801u);
    EXPECT_TRUE(seen.count("thread 3 line 199"));
    EXPECT_TRUE(seen.count("wide 设置 \U0001F600 7"));
    fs::remove(file);
}

TEST(Logger, OffWritesNothingAndCaptureSeesLines)
{
    // With an empty path, the capture sees each line without its time stamp and without a trailing
    // newline: "three\n" arrives as "three". "two" is dropped while the log is off.
    Logger log({}, true);
    std::vector<std::string> captured;
    log.setCapture([&](const std::string& line) { captured.push_back(line); });
    log.logout("one %s", "a");
    log.setOn(false);
    log.logout("two");
    log.setOn(true);
    log.logout("three\n");
    EXPECT_EQ(captured, (std::vector<std::string>{"one a", "three"}));
}

TEST(Logger, ProcessLogoutReachesThePublishedLog)
{
    // With no published log, logout drops the line.
    bedrock::logout("before any log: goes nowhere");
    Logger log({}, true);
    std::vector<std::string> captured;
    log.setCapture([&](const std::string& line) { captured.push_back(line); });
    setProcessLogger(&log);
    bedrock::logout("netSrv freed");
    bedrock::logout(L"%ls", L"宽");
    // "%%" is formatted once to "%", and the "%s" passed as an argument stays literal text.
    bedrock::logout("percent %% and %s", "%s");  // arguments are not formatted twice
    setProcessLogger(nullptr);
    // Unpublishing stops delivery, so this line is not captured either.
    bedrock::logout("after: nowhere");
    EXPECT_EQ(captured, (std::vector<std::string>{"netSrv freed", "宽", "percent % and %s"}));
}
