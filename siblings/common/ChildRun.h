// One tool run by a document converter (pdftoppm, xpstopdf, the office
// suite), with a time limit: the tool runs in a process group of its own,
// and when it runs past the limit, or the converter itself is told to end,
// the whole group is ended, helpers it started included. So a converter
// always finishes, and its caller's wait with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace siblings {

enum class ChildOutcome {
    exited,      // the tool ended by itself; see exitCode
    notStarted,  // the tool could not be started
    timedOut,    // ran past the limit and was ended
    stopped,     // this process was told to end (SIGTERM, SIGINT, SIGHUP)
};

struct ChildResult {
    ChildOutcome outcome = ChildOutcome::notStarted;
    int exitCode = -1;  // 128 + signal for a tool ended by a signal
    bool succeeded() const { return outcome == ChildOutcome::exited && exitCode == 0; }
};

// Runs program with args (separate argv elements, never a shell), its
// standard output discarded and its errors on ours, for at most limitMs.
// whileRunning, when given, is called about every 20 ms until the tool ends.
ChildResult runChildWithLimit(const std::string& program, const std::vector<std::string>& args, int limitMs,
                              const std::function<void()>& whileRunning = {});

// From now on SIGTERM, SIGINT and SIGHUP end the running tool's group and
// make runChildWithLimit return stopped; the converter then ends.
void stopChildOnTermination();
bool terminationRequested();

}  // namespace siblings
