// A converter's tool run with a time limit (see ChildRun.h).
#include "ChildRun.h"

#include "OwnProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace siblings {

namespace {

// Set only by the signal handler and read by the polling loop, so it is a sig_atomic_t and
// volatile; it stays set for the rest of the process.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onTerminationSignal(int) { stopRequested = 1; }

// Turns a waitpid status into one number: the tool's own exit code, or 128 plus the signal number,
// so a tool ended by SIGKILL (9) gives 137.
int exitCodeOf(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// The tool leads its own group; whatever it started and left behind goes too.
// The group id cannot be handed to a new process while members remain.
void endGroup(pid_t leader) { ::kill(-leader, SIGKILL); }

void reap(pid_t pid, int& status)
{
    // Retries only when interrupted: the handlers are installed without SA_RESTART, so a
    // termination signal can break the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void stopChildOnTermination()
{
    // Value-initialised, so sa_flags is 0 and no SA_RESTART is set.
    struct sigaction action{};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool terminationRequested() { return stopRequested != 0; }

ChildResult runChildWithLimit(const std::string& program, const std::vector<std::string>& args, int limitMs,
                              const std::function<void()>& whileRunning)
{
    ChildResult result;
    if (stopRequested) {
        result.outcome = ChildOutcome::stopped;
        return result;
    }
    SpawnOptions options;
    options.newSession = true;
    const int pid = spawnProcess(program, args, options);
    if (pid <= 0) {
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // The tool has been reaped by waitpid above, but helpers it started may still run in
            // its group.
            endGroup(pid);
            result.outcome = ChildOutcome::exited;
            result.exitCode = exitCodeOf(status);
            return result;
        }
        if (done < 0 && errno != EINTR) {
            endGroup(pid);
            result.outcome = ChildOutcome::exited;
            return result;
        }
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (stopRequested || late) {
            endGroup(pid);
            // Reaping here leaves no zombie and fills status.
            reap(pid, status);
            result.outcome = stopRequested ? ChildOutcome::stopped : ChildOutcome::timedOut;
            result.exitCode = exitCodeOf(status);
            return result;
        }
        if (whileRunning) {
            whileRunning();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace siblings
