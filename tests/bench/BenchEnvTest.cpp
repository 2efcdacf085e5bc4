// The benchmark scripts find their benchmark in a build folder given either
// as an absolute path or relative to the checkout, and say so when it has not
// been built, before they start any server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out;  // standard output and error
};

// bench_binary BUILD NAME as a script that sourced bench-env.sh runs it.
Result benchBinary(const std::string& build, const std::string& name)
{
    const std::string command = "bash -c 'set -e; source \"$0\"; bench_binary \"$1\" \"$2\"' '" CASTORA_SOURCE_DIR
                                "/bench/bench-env.sh' '" + build + "' '" + name + "' 2>&1";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        result.out += buffer;
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!result.out.empty() && result.out.back() == '\n') {
        result.out.pop_back();
    }
    return result;
}

TEST(BenchEnv, TheBuildFolderIsAbsoluteOrRelativeToTheCheckout)
{
    char pattern[] = "/tmp/bench-env-test.XXXXXX";
    const fs::path build = ::mkdtemp(pattern);
    fs::create_directories(build / "bench");
    const fs::path benchmark = build / "bench" / "board_bench";
    std::ofstream(benchmark) << "#!/bin/sh\n";
    fs::permissions(benchmark, fs::perms::owner_all);
    const std::string relative = fs::relative(build, fs::canonical(CASTORA_SOURCE_DIR)).string();

    struct Case {
        std::string build;
        const char* name;
    };
    const Case found[] = {{build.string(), "absolute"}, {relative, "relative to the checkout"}};
    for (const Case& c : found) {
        const Result result = benchBinary(c.build, "board_bench");
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.out;
        EXPECT_EQ(fs::path(result.out).lexically_normal(), benchmark) << c.name;
    }

    const Result missing = benchBinary(build.string(), "player_bench");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.out.find(build.string() + "/bench/player_bench is missing"), std::string::npos) << missing.out;
    fs::remove_all(build);
}

}  // namespace
