// The crash filter, in a child process that faults on purpose.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "platform/Process.h"

namespace {

TEST(CrashHandler, AFaultWritesAPrivateNewDumpAndSaysFatalError) {
    testsupport::TempDir dir;
    const std::string dump = dir / "Castora3.dmp";
    {
        std::ofstream old(dump);
        old << "old dump content";
    }
    chmod(dump.c_str(), 0644);

    auto p = plat::Process::start({PLATFORM_PROBE, {"crash", dir / "out", dump, dir / "err"}});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->wait());
    EXPECT_EQ(p->exitCode(), 128 + SIGSEGV);
    // Installed once; the attempt after the lock was refused.
    EXPECT_EQ(testsupport::readLines(dir / "out"), std::vector<std::string>{"1 0"});
    EXPECT_NE(testsupport::readFile(dir / "err").find("Fatal Error"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = testsupport::readFile(dump);
    EXPECT_EQ(text.find("old dump content"), std::string::npos);
    EXPECT_NE(text.find("signal 11\n"), std::string::npos);
    EXPECT_NE(text.find("fault address 0x0\n"), std::string::npos);
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
    EXPECT_NE(text.find("platform_probe"), std::string::npos) << text;
}

// A stack overflow leaves no stack for the handler: it runs on an alternate
// one, which the main thread and every thread the program starts must have.
TEST(CrashHandler, AStackOverflowWritesTheDumpOnAnyThread) {
    for (const char* where : {"main", "thread"}) {
        SCOPED_TRACE(where);
        testsupport::TempDir dir;
        const std::string dump = dir / "Castora3.dmp";
        auto p = plat::Process::start({PLATFORM_PROBE, {"overflow", dir / "out", dump, dir / "err", where}});
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->wait());
        EXPECT_EQ(p->exitCode(), 128 + SIGSEGV);
        EXPECT_NE(testsupport::readFile(dir / "err").find("Fatal Error"), std::string::npos);
        const std::string text = testsupport::readFile(dump);
        EXPECT_NE(text.find("signal 11\n"), std::string::npos) << text;
        EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
    }
}

}  // namespace
