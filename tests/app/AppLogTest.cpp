// The DBG table: off writes nothing anywhere, file writes Castora3.log in the
// current folder, console writes its title and the lines to standard output.
#include "app/AppLog.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace castora3;
namespace fs = std::filesystem;

namespace {

// Moves the current folder into a fresh folder named after this process, so a log written "in the
// current folder" lands somewhere the test owns; remove_all before create clears what an earlier
// run with the same pid left, and the destructor goes back to the old folder before deleting this
// one.
struct InTempFolder {
    fs::path old = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("applog-" + std::to_string(getpid()));
    InTempFolder()
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~InTempFolder()
    {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(AppLog, DbgTable)
{
    // on and file are the DBG values passed to createLogger; logFile and console are what that
    // pair must produce.
    struct Case { int on, file; bool logFile; bool console; };
    const Case cases[] = {
        {0, 0, false, false},
        {0, 1, false, false},  // off whatever file says
        {1, 1, true, false},
        {5, 0, false, true},
    };
    for (const Case& c : cases) {
        // A new folder for each row, so a log file written by one row is not counted for the next.
        InTempFolder folder;
        ::testing::internal::CaptureStdout();
        {
            // The logger lives only in this block, so it is destroyed before stdout is collected
            // and the file is looked for.
            auto log = createLogger(c.on, c.file);
            log->logout("line %d", 42);
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        const bool hasFile = fs::exists(folder.dir / kLogFileName);
        EXPECT_EQ(hasFile, c.logFile) << c.on << "," << c.file;
        if (hasFile) {
            EXPECT_NE(slurp(folder.dir / kLogFileName).find("] line 42\n"), std::string::npos);
        }
        if (c.console) {
            // rfind with position 0 passes only when the output starts with the title line.
            EXPECT_EQ(out.rfind("Castora3 - DBG\n", 0), 0u) << out;
            EXPECT_NE(out.find("] line 42\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "") << c.on << "," << c.file;
        }
    }
}
