// Child processes: started from an argument list (never through a shell),
// waited for with a time limit, ended, and reaped even when nobody waits.
// Also "open" through the desktop and the processes of this user by name.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace plat {

struct ProcessOptions {
    std::string program{};          // a path, or a name looked up in PATH
    std::vector<std::string> args{};  // without argv[0]
    std::string workDir{};          // empty: the current folder
    bool hidden = false;            // no terminal input: stdin from /dev/null
    bool detached = false;          // own session; outlives the handle unnoticed
};

class Process {
public:
    // Null (with a log line) when the program cannot be started.
    static std::unique_ptr<Process> start(const ProcessOptions& options);
    ~Process();  // a running child is left running and reaped when it ends
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // True when the child has ended within timeoutMs (-1: no limit).
    bool wait(int timeoutMs = -1);
    bool running();
    // The exit code once ended; 128 + signal for a child ended by a signal.
    int exitCode() const { return exitCode_; }
    // SIGTERM, then SIGKILL when it has not ended after graceMs; waits for it.
    void terminate(int graceMs = 2000);

private:
    explicit Process(pid_t pid) : pid_(pid) {}
    bool poll();

    pid_t pid_;
    bool ended_ = false;
    int exitCode_ = -1;
};

// Starts and forgets (the child is reaped when it ends).
bool startDetached(const ProcessOptions& options);
// Opens a file, folder or URL with the desktop's handler (xdg-open), the
// target passed as one argument.
bool openWithDesktop(const std::string& target);

// Processes of the current user (our own process excluded) whose executable
// or command name is name.
std::vector<pid_t> findProcessesByName(const std::string& name);
// Ends them as Process::terminate does; returns how many were found.
int killProcessesByName(const std::string& name, int graceMs = 2000);

}  // namespace plat
