// Processes of the current user as the sibling programs see them: a pid is
// only trusted together with its start time (so a reused pid is never
// signalled), and nothing is ever done to another user's process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace siblings {

struct ProcessIdentity {
    int pid = 0;
    unsigned long long startTicks = 0;  // field 22 of /proc/<pid>/stat
    bool valid() const { return pid > 0 && startTicks != 0; }
};

// The identity of a running process of this user; invalid otherwise.
ProcessIdentity identifyOwnProcess(int pid);

// True while that very process (same pid and start time) still runs.
bool isRunning(const ProcessIdentity& process);

// The executable of a process of this user ("" when unknown).
std::string executableOf(int pid);

// Processes of this user whose executable is exactly path.
std::vector<ProcessIdentity> ownProcessesRunning(const std::string& path);

// Processes of this user whose executable lies in folder and whose file name
// starts with prefix (case-insensitive).
std::vector<ProcessIdentity> ownProcessesNamed(const std::string& folder, const std::string& prefix);

// Processes of this user whose executable path satisfies match.
std::vector<ProcessIdentity> ownProcessesMatching(const std::function<bool(const std::string& exe)>& match);

// Sends signal, waits up to graceMs for the end, then SIGKILL. True when the
// process is gone; false when it was not ours or could not be signalled.
bool endProcess(const ProcessIdentity& process, int signal, int graceMs);

struct SpawnOptions {
    std::string folder;       // working folder; empty keeps the current one
    bool newSession = true;   // survives the end of its starter and its terminal
    int stdinFd = -1;         // -1: /dev/null
    int stdoutFd = -1;        // -1: /dev/null
    int stderrFd = -1;        // -1: inherited
    // "NAME=value" entries that replace or add to the inherited environment.
    std::vector<std::string> environment;
};

// Starts file with the arguments as separate argv elements (never a shell).
// Returns the pid, or -1 when the start failed.
int spawnProcess(const std::string& file, const std::vector<std::string>& args,
                 const SpawnOptions& options);

}  // namespace siblings
