// /proc based view of this user's processes, and process starts by argument list.
#include "OwnProcess.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Each child's environment starts from this one, the current process environment.
extern char** environ;

namespace siblings {

namespace {

// The real user id from the status file: the owner of /proc/<pid> turns to
// root for a process that is not dumpable, whoever runs it.
bool ownedByMe(int pid)
{
    // The Uid line holds real, effective, saved and file-system ids; only the first, the real id,
    // is compared.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Uid:")) {
            std::istringstream ids(line.substr(4));
            long realUid = -1;
            return ids >> realUid && realUid == static_cast<long>(::getuid());
        }
    }
    return false;
}

// Field 22 of /proc/<pid>/stat is the start time in clock ticks since boot. With the pid it tells
// a process apart from a later one that reuses the same pid. It returns 0 when it cannot be read.
unsigned long long startTicksOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return 0;
    }
    // The command name in field 2 may hold spaces and parentheses: count from
    // the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // The first field after ')' is field 3, the state, so index counts fields from there up to 22.
    for (int index = 3; index <= 22 && rest >> field; ++index) {
        if (index == 22) {
            return std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    return 0;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::vector<ProcessIdentity> ownProcessesMatching(const std::function<bool(const std::string& exe)>& match)
{
    std::vector<ProcessIdentity> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return found;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Skips entries such as "self" that are not process ids.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const int pid = std::stoi(name);
        if (pid == ::getpid() || !ownedByMe(pid)) {
            continue;
        }
        // Empty when the exe link cannot be read, for example for kernel threads.
        const std::string exe = executableOf(pid);
        if (!exe.empty() && match(exe)) {
            // The process may have ended or changed owner since it was listed, so an invalid
            // identity is dropped.
            const ProcessIdentity identity = identifyOwnProcess(pid);
            if (identity.valid()) {
                found.push_back(identity);
            }
        }
    }
    ::closedir(proc);
    return found;
}

ProcessIdentity identifyOwnProcess(int pid)
{
    // A default identity, which is invalid, when the pid is not positive or not this user's.
    if (pid <= 0 || !ownedByMe(pid)) {
        return {};
    }
    return {pid, startTicksOf(pid)};
}

bool isRunning(const ProcessIdentity& process)
{
    if (!process.valid() || !ownedByMe(process.pid)) {
        return false;
    }
    std::ifstream in("/proc/" + std::to_string(process.pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    // The state letter follows ") " at close+2; 'Z' means the process has ended but has not been
    // reaped.
    if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') {
        return false;  // ended, waiting for its parent to reap it
    }
    // Different start ticks mean the pid now belongs to another process.
    return startTicksOf(process.pid) == process.startTicks;
}

std::string executableOf(int pid)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    // The kernel adds " (deleted)" when the executable was replaced on disk, so a process started
    // from an older copy still matches its path.
    if (path.size() > deleted.size() && path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

std::vector<ProcessIdentity> ownProcessesRunning(const std::string& path)
{
    return ownProcessesMatching([&](const std::string& exe) { return exe == path; });
}

std::vector<ProcessIdentity> ownProcessesNamed(const std::string& folder, const std::string& prefix)
{
    const std::string wanted = lower(prefix);
    return ownProcessesMatching([&](const std::string& exe) {
        // The folder must match exactly, but the file name prefix is compared case-insensitively,
        // so "slidehand-x" in folder matches prefix "SlideHand".
        const auto slash = exe.rfind('/');
        return exe.substr(0, slash) == folder && lower(exe.substr(slash + 1)).starts_with(wanted);
    });
}

bool endProcess(const ProcessIdentity& process, int signal, int graceMs)
{
    if (!isRunning(process)) {
        // True for a valid process that is no longer running; false only for an invalid identity.
        return process.valid();  // already gone
    }
    if (::kill(process.pid, signal) != 0) {
        return false;
    }
    // Checks every 50 ms, so a graceMs of 2000 allows up to 40 checks before the SIGKILL below.
    for (int waited = 0; waited < graceMs; waited += 50) {
        // Our own child must be reaped to disappear; others vanish on their own.
        ::waitpid(process.pid, nullptr, WNOHANG);
        if (!isRunning(process)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (isRunning(process)) {
        ::kill(process.pid, SIGKILL);
        ::waitpid(process.pid, nullptr, WNOHANG);
    }
    return true;
}

int spawnProcess(const std::string& file, const std::vector<std::string>& args,
                 const SpawnOptions& options)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);

    // A descriptor below 0 means /dev/null is opened for that stream instead.
    auto redirect = [&](int fd, int target, int openFlags) {
        if (fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", openFlags, 0);
        }
    };
    redirect(options.stdinFd, STDIN_FILENO, O_RDONLY);
    redirect(options.stdoutFd, STDOUT_FILENO, O_WRONLY);
    // Without a stderrFd the child keeps this process's standard error.
    if (options.stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.stderrFd, STDERR_FILENO);
    }
    if (!options.folder.empty()) {
        // A glibc extension; the child changes into the folder before the program starts.
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    }
    // The child starts with no blocked signals and default handling for every signal, so an
    // ignored SIGPIPE in the parent does not carry over to it.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        // The child becomes leader of a new session and process group, whose id equals its pid;
        // runChildWithLimit kills that group by -pid.
        flags |= POSIX_SPAWN_SETSID;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, flags);

    // argv[0] is the program path itself.
    std::vector<std::string> argvText{file};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Entries from options.environment come first; an inherited entry is dropped when one of them
    // starts with the same "NAME=".
    std::vector<std::string> environmentText = options.environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                          [&](const std::string& own) { return own.starts_with(name); });
        if (!replaced) {
            environmentText.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (auto& entry : environmentText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    // The file is used as given, with no PATH search.
    const int rc = posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

}  // namespace siblings
