// One hidden office process and the Python helper that drives it through the
// office's scripting bridge. The office runs in a process group of its own
// with its own profile and temporary folder, listening on a private pipe; the
// helper answers one JSON request per line (siblings/slidehand/
// slidehand-office.py). Ending the session ends both and removes what the
// office left, so even a killed office leaves nothing behind.
#pragma once

#include <json/value.h>

#include <atomic>
#include <string>

namespace siblings {

struct OfficePrograms {
    std::string office;      // the office's start script
    std::string python;      // the interpreter that has the office's bridge module
    std::string helper;      // slidehand-office.py
    std::string profileDir;  // the office's own profile, kept between starts
};

class OfficeSession {
public:
    // stop (may be null): a wait for an answer gives up once it is set.
    OfficeSession(OfficePrograms programs, const std::atomic<bool>* stop);
    ~OfficeSession();  // end()
    OfficeSession(const OfficeSession&) = delete;
    OfficeSession& operator=(const OfficeSession&) = delete;

    // Starts the office and the helper without waiting for the office to be
    // ready (the helper waits for its pipe). False when either cannot start.
    bool start();
    // Both the office and the helper still run.
    bool alive();
    // Sends one request and waits up to timeoutMs for its answer. False when
    // there is none: the helper has gone, the wait timed out or stop was set.
    // A session that failed to answer is ended.
    bool request(const Json::Value& request, Json::Value& answer, int timeoutMs);
    // Ends the helper and the office's whole process group and removes the
    // office's pipe and temporary folder; safe to call again.
    void end();

    const std::string& pipeName() const { return pipe_; }
    int officePid() const { return officePid_; }

private:
    bool readLine(std::string& line, int timeoutMs);

    OfficePrograms programs_;
    const std::atomic<bool>* stop_;
    std::string pipe_;
    std::string tempDir_;  // the office's TMPDIR, under ours
    int officePid_ = -1;  // also the office's process group
    int helperPid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    std::string pending_;  // bytes read past the last answer's line end
};

// A name no other session of any user shares: the program's pid and random bits.
std::string privatePipeName();
// $TMPDIR when it is an absolute path, else /tmp.
std::string temporaryRoot();

}  // namespace siblings
