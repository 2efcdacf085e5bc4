// The crash filter; see CrashHandler.h. Everything that runs inside the
// signal handler is async-signal-safe: no allocation, no stdio, no locks.
#include "platform/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/System.h"

namespace plat {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t altStackSize = 64 * 1024;

// A fixed buffer, so the handler reads the path without touching a std::string.
char dumpPath[4096];
alignas(16) char altStack[altStackSize];
// Once set, installCrashHandler refuses to change the path or the handlers.
std::atomic<bool> locked{false};

std::size_t textLength(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Gives up silently on a write error; inside the handler there is nothing better to do.
void put(int fd, const char* s) {
    std::size_t n = textLength(s);
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void putNumber(int fd, unsigned long long v, unsigned base) {
    char buf[32];
    int i = sizeof buf - 1;
    buf[i] = '\0';
    do {
        // Digits are filled in from the end of the buffer. For example, 255 in base 16 prints
        // 0xff. 32 bytes hold any 64-bit value in base 10 or 16.
        buf[--i] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v && i > 0);
    if (base == 16) put(fd, "0x");
    put(fd, buf + i);
}

void writeDump(int fd, int sig, const siginfo_t* info) {
    put(fd, "Castora3 crash dump\nsignal ");
    putNumber(fd, static_cast<unsigned>(sig), 10);
    put(fd, "\ncode ");
    putNumber(fd, static_cast<unsigned>(info ? info->si_code : 0), 10);
    put(fd, "\nfault address ");
    putNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
    put(fd, "\nprocess ");
    putNumber(fd, static_cast<unsigned long long>(getpid()), 10);
    put(fd, "\nthread ");
    putNumber(fd, static_cast<unsigned long long>(gettid()), 10);
    put(fd, "\nbacktrace:\n");
    void* frames[64];
    // At most 64 frames. backtrace_symbols_fd writes straight to the descriptor without
    // allocating.
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
    // Always a new file: an old dump, or a link planted in its place, is removed first.
    ::unlink(dumpPath);
    int fd = ::open(dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeDump(fd, sig, info);
        ::close(fd);
    }
    put(STDERR_FILENO, "Fatal Error\n");
    // _exit skips atexit handlers and stdio flushing. The status follows the shell's convention
    // for a signal death, for example 139 for SIGSEGV (11).
    _exit(128 + sig);
}

}  // namespace

std::string defaultCrashDumpPath() { return programDir() + "/Castora3.dmp"; }

bool installCrashHandler(const std::string& path) {
    // The path must fit together with its terminating zero, that is, at most 4095 bytes.
    if (locked.load() || path.empty() || path.size() >= sizeof dumpPath) return false;
    std::memcpy(dumpPath, path.c_str(), path.size() + 1);

    // backtrace loads its unwinder on first use; do that now, not in the handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    // sigaltstack sets the static stack for the calling thread only; other threads need a
    // CrashStack of their own.
    if (sigaltstack(&ss, nullptr) != 0) return false;

    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    // SA_ONSTACK lets the handler run even after a stack overflow. SA_RESETHAND restores the
    // default action, so a fault inside the handler ends the process instead of looping.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : fatalSignals)
        if (sigaction(s, &sa, nullptr) != 0) return false;
    return true;
}

CrashStack::CrashStack() {
    stack_t current{};
    // Acts only when this thread has no alternate stack yet, so one already installed is left in
    // place.
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    // Mapped, so that only the pages a handler touches cost memory, with a
    // guard page below it.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = std::max<std::size_t>(altStackSize, SIGSTKSZ);
    void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t ss{};
    // The usable stack starts one page above the mapping. Running past its low end hits the
    // PROT_NONE page and faults instead of corrupting memory.
    ss.ss_sp = static_cast<char*>(memory) + page;
    ss.ss_size = size;
    if (mprotect(memory, page, PROT_NONE) != 0 || sigaltstack(&ss, nullptr) != 0) {
        munmap(memory, size + page);
        return;
    }
    memory_ = memory;
    mapped_ = size + page;
}

CrashStack::~CrashStack() {
    // Only a stack this object mapped is undone. It is disabled before unmapping, so no signal is
    // delivered onto freed memory.
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory_, mapped_);
}

bool lockCrashHandler() {
    locked.store(true);
    return true;
}

bool crashHandlerLocked() { return locked.load(); }

}  // namespace plat
