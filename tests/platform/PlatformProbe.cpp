// A second process for the platform tests: each mode does one thing a test
// needs from outside its own process. Modes that report write to the file
// named by their first argument.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bedrock/Bedrock.h"

#include "platform/CrashHandler.h"
#include "platform/Profile.h"
#include "platform/SingleInstance.h"

namespace {

FILE* out = stdout;

int echoArgs(int argc, char** argv) {
    for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    return 0;
}

int readProfile(int argc, char** argv) {
    if (argc < 5) return 2;
    std::fprintf(out, "%d\n", plat::readProfileInt(argv[3], argv[4]));
    return 0;
}

int sleepFor(int argc, char** argv) {
    if (argc < 4) return 2;
    ::sleep(static_cast<unsigned>(std::stoi(argv[3])));
    return 0;
}

int exitWith(int argc, char** argv) { return argc < 4 ? 2 : std::stoi(argv[3]); }

int printCwd(int, char**) {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return 1;
    std::fprintf(out, "%s\n", buf);
    return 0;
}

// Takes the lock, reports "first" or "second", and holds it for a while.
int takeLock(int argc, char** argv) {
    if (argc < 5) return 2;
    plat::SingleInstance lock(argv[3]);
    std::fprintf(out, "%s\n", lock.isFirst() ? "first" : "second");
    if (lock.isFirst()) ::sleep(static_cast<unsigned>(std::stoi(argv[4])));
    return 0;
}

int signalWindow(int argc, char** argv) {
    if (argc < 5) return 2;
    bool ok = plat::postMessageToOtherProcess(std::stoull(argv[3]), static_cast<unsigned>(std::stoul(argv[4])), 0, 0);
    std::fprintf(out, "%d\n", ok ? 1 : 0);
    return 0;
}

// Installs and locks the crash filter, checks a later install is refused,
// then faults. Standard error goes to the given file.
int crash(int argc, char** argv) {
    if (argc < 5 || !std::freopen(argv[4], "w", stderr)) return 2;
    bool installed = plat::installCrashHandler(argv[3]);
    plat::lockCrashHandler();
    bool replaced = plat::installCrashHandler(argv[3]);
    std::fprintf(out, "%d %d\n", installed ? 1 : 0, replaced ? 1 : 0);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

// Recurses until the stack runs out; the frames cannot be folded away.
__attribute__((noinline)) int deeper(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return deeper(depth + 1) + frame[0];
}

// Installs and locks the crash filter, then overflows the stack of the main
// thread or of a thread started as the program starts its threads. Standard
// error goes to the given file.
int overflow(int argc, char** argv) {
    if (argc < 6 || !std::freopen(argv[4], "w", stderr)) return 2;
    plat::installCrashHandler(argv[3]);
    plat::lockCrashHandler();
    if (std::strcmp(argv[5], "main") == 0) return deeper(0);
    std::thread worker;
    if (!bedrock::tryStartThread(worker, [] { deeper(0); })) return 4;
    worker.join();
    return 0;
}

struct Mode {
    const char* name;
    int (*run)(int, char**);
};
const Mode modes[] = {
    {"args", echoArgs}, {"readprofile", readProfile}, {"sleep", sleepFor}, {"exit", exitWith}, {"cwd", printCwd},
    {"lock", takeLock}, {"signal", signalWindow}, {"crash", crash},
    {"overflow", overflow},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    out = std::fopen(argv[2], "w");
    if (!out) return 3;
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (const Mode& m : modes)
        if (std::strcmp(m.name, argv[1]) == 0) return m.run(argc, argv);
    return 2;
}
