// Child processes; see Process.h.
#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/Log.h"
#include "platform/CrashHandler.h"

// Each child gets this process's whole environment.
extern char** environ;

namespace plat {

namespace {

// Follows the shell convention for a death by signal, 128 plus the signal number: SIGKILL (9)
// gives 137. Any other status gives -1.
int statusToCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Collects children whose handles are gone, so none stays a zombie.
class Reaper {
public:
    // A single reaper for the process; its thread starts only with the first adoption.
    static Reaper& instance() {
        static Reaper r;
        return r;
    }
    void adopt(pid_t pid) {
        {
            std::lock_guard<std::mutex> g(lock_);
            pids_.push_back(pid);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }
    ~Reaper() {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        CrashStack crashStack;
        std::unique_lock<std::mutex> g(lock_);
        while (!stop_) {
            // waitpid with WNOHANG returns 0 while a child still runs. Its pid, or -1 when it is
            // no longer our child, drops it from the list.
            std::erase_if(pids_, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
            // With nothing left to reap it sleeps until adopt or the destructor notifies;
            // otherwise it checks again every 100 ms.
            if (pids_.empty())
                wake_.wait(g);
            else
                wake_.wait_for(g, std::chrono::milliseconds(100));
        }
    }

    std::mutex lock_;  // guards pids_, stop_, thread_
    std::condition_variable wake_;
    std::vector<pid_t> pids_;
    bool stop_ = false;
    std::thread thread_;
};

// Polls cond with a growing pause until it holds or timeoutMs (-1: never) passes.
template <typename Cond>
bool pollUntil(Cond cond, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The pauses grow 1, 2, 4, 8, 16 ms and then stay at 25 ms. With a timeout of -1 the deadline
    // is ignored and only cond ends the loop.
    int pause = 1;
    for (;;) {
        if (cond()) return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, 25);
    }
}

pid_t spawn(const ProcessOptions& o) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!o.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.workDir.c_str());
    // A hidden child reads standard input from /dev/null.
    if (o.hidden) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Only the standard streams pass on: a descriptor that a library opened
    // without close-on-exec (a listening socket, the log) would otherwise stay
    // open in a child that outlives us and keep its port or file taken.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The child starts with default signal handling and no blocked signals,
    // whatever this process ignores (SIGPIPE in the network code).
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // These signals go back to their default action in the child, and the empty mask unblocks
    // every signal.
    for (int s : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A detached child starts a session of its own, apart from this process's session and
    // terminal.
    if (o.detached) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(o.program.c_str()));
    for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // A name without a slash is searched along PATH; a name with one is used as a path as it
    // stands.
    bool usePath = o.program.find('/') == std::string::npos;
    int err = usePath ? posix_spawnp(&pid, o.program.c_str(), &actions, &attr, argv.data(), environ)
                      : posix_spawn(&pid, o.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        logLine("process: cannot start %s (%s)", o.program.c_str(), std::strerror(err));
        return -1;
    }
    return pid;
}

bool hasEnded(pid_t pid) {
    // A zero signal only tests that the process exists. ESRCH means it is gone, and any other
    // error counts as still running. A process that exists may be a zombie, which /proc shows as
    // state Z after the last ')'. rfind is used because the command name may itself contain ')'.
    // An unreadable stat line counts as ended.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z');
}

}  // namespace

std::unique_ptr<Process> Process::start(const ProcessOptions& options) {
    // Returns null for an empty program name or a failed spawn.
    if (options.program.empty()) return nullptr;
    pid_t pid = spawn(options);
    if (pid <= 0) return nullptr;
    return std::unique_ptr<Process>(new Process(pid));
}

Process::~Process() {
    // A child still running when its handle is destroyed goes to the reaper, so it is still
    // collected after it exits.
    if (!ended_ && !poll()) Reaper::instance().adopt(pid_);
}

bool Process::poll() {
    if (ended_) return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return false;
    ended_ = true;
    // A waitpid error, for instance when the child was already collected elsewhere, counts as
    // ended with code -1.
    exitCode_ = r == pid_ ? statusToCode(status) : -1;
    return true;
}

bool Process::wait(int timeoutMs) { return pollUntil([this] { return poll(); }, timeoutMs); }

bool Process::running() { return !poll(); }

// Sends SIGTERM and allows graceMs for the child to exit, then sends SIGKILL and waits with no
// limit.
void Process::terminate(int graceMs) {
    if (poll()) return;
    ::kill(pid_, SIGTERM);
    if (wait(graceMs)) return;
    ::kill(pid_, SIGKILL);
    wait(-1);
}

bool startDetached(const ProcessOptions& options) {
    ProcessOptions o = options;
    o.detached = true;
    return Process::start(o) != nullptr;
}

bool openWithDesktop(const std::string& target) {
    if (target.empty()) return false;
    // A relative path that looks like an option stays a path.
    bool looksLikeOption = target[0] == '-';
    // A target starting with '-' gets a leading "./", so xdg-open reads it as a path and not as an
    // option.
    return startDetached({"xdg-open", {looksLikeOption ? "./" + target : target}, {}, true, true});
}

namespace {

bool ownedByUs(const std::string& procDir) {
    struct stat st {};
    // Only processes running under this user's id are considered.
    return ::stat(procDir.c_str(), &st) == 0 && st.st_uid == getuid();
}

std::string executableName(const std::string& procDir) {
    char exe[4096];
    ssize_t n = readlink((procDir + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string path(exe, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    // The kernel appends " (deleted)" to the link of an executable that was removed after it
    // started.
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path.substr(path.rfind('/') + 1);
}

std::string commandName(const std::string& procDir) {
    std::string comm;
    std::getline(std::ifstream(procDir + "/comm"), comm);
    return comm;
}

}  // namespace

std::vector<pid_t> findProcessesByName(const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = name.empty() ? nullptr : opendir("/proc");
    if (!proc) return found;
    const pid_t self = getpid();
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Skips /proc entries that are not plain numbers, and this process itself.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        std::string dir = std::string("/proc/") + e->d_name;
        if (!ownedByUs(dir)) continue;
        // The kernel keeps only 15 bytes of the command name; scripts show
        // their interpreter as the executable and their own name as command.
        bool match = executableName(dir) == name || commandName(dir) == name.substr(0, 15);
        if (match && !hasEnded(static_cast<pid_t>(pid))) found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// Returns the number of processes found and signalled, not the number confirmed ended. After
// SIGKILL the wait is capped at one second.
int killProcessesByName(const std::string& name, int graceMs) {
    std::vector<pid_t> pids = findProcessesByName(name);
    for (pid_t p : pids) ::kill(p, SIGTERM);
    auto allEnded = [&pids] { return std::all_of(pids.begin(), pids.end(), hasEnded); };
    if (!pollUntil(allEnded, graceMs)) {
        for (pid_t p : pids)
            if (!hasEnded(p)) ::kill(p, SIGKILL);
        pollUntil(allEnded, 1000);
    }
    return static_cast<int>(pids.size());
}

}  // namespace plat
