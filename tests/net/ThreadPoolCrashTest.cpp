// A task on the program's pool that overflows its stack still leaves the
// crash dump: the worker has a stack of its own for the crash filter.
#include "net/ThreadPool.h"

#include <platform/CrashHandler.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Recurses until the stack runs out; the frames cannot be folded away.
__attribute__((noinline)) int deeper(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return deeper(depth + 1) + frame[0];
}

TEST(ThreadPoolCrash, AStackOverflowInATaskWritesTheDump)
{
    // Forked without a new program, so the child writes where this test looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    char folder[] = "/tmp/pool-crash-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dump = std::string(folder) + "/Castora3.dmp";
    EXPECT_EXIT(
        {
            plat::installCrashHandler(dump);
            castora3::ThreadPool pool(1);
            pool.schedule([] { deeper(0); });
            pool.waitIdle();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "Fatal Error");
    std::ifstream in(dump);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("signal 11\n"), std::string::npos) << text.str();
    ::unlink(dump.c_str());
    ::rmdir(folder);
}

}  // namespace
