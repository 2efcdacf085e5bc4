// The office process and its helper: start, one request at a time, and an end
// that leaves no process, pipe or lock behind.
#include "OfficeSession.h"

#include "OwnProcess.h"
#include "SiblingPaths.h"

#include <json/json.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace siblings {

namespace {

constexpr int kWaitSliceMs = 100;
// The office saves nothing of ours, so a short grace is enough; the program
// that ends the companion gives it a few seconds in all.
constexpr int kOfficeGraceMs = 1500;
constexpr int kHelperGraceMs = 500;

// "file://" URL of an absolute path, with everything but plain characters
// percent-encoded.
std::string fileUrl(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Waits up to graceMs for our child pid to end and reaps it; true when it has.
bool reapWithin(int pid, int graceMs)
{
    for (int waited = 0;; waited += 20) {
        const int r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return true;
        }
        if (waited >= graceMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Ends a whole process group whose leader is our child: SIGTERM, a grace
// period, then SIGKILL for every member still there.
void endGroup(int leader, int graceMs)
{
    ::kill(-leader, SIGTERM);
    const bool leaderEnded = reapWithin(leader, graceMs);
    // Members that outlived their leader (or a leader that would not end).
    ::kill(-leader, SIGKILL);
    if (!leaderEnded) {
        reapWithin(leader, 5000);
    }
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

int devNull()
{
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

}  // namespace

std::string temporaryRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

std::string privatePipeName()
{
    std::random_device random;
    char name[96];
    std::snprintf(name, sizeof name, "castora3-slidehand-%d-%08x%08x", static_cast<int>(::getpid()), random(),
                  random());
    return name;
}

OfficeSession::OfficeSession(OfficePrograms programs, const std::atomic<bool>* stop)
    : programs_(std::move(programs)), stop_(stop)
{
}

OfficeSession::~OfficeSession()
{
    end();
}

bool OfficeSession::start()
{
    end();
    pipe_ = privatePipeName();
    makePrivateDir(programs_.profileDir);
    // The office keeps its working files in TMPDIR and removes them only when
    // it ends in order; a folder of our own goes whichever way it ends.
    std::string pattern = temporaryRoot() + "/slidehand-office.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "SlideHand: no temporary folder in %s\n", temporaryRoot().c_str());
        return false;
    }
    tempDir_ = pattern;
    int quiet = devNull();
    SpawnOptions officeOptions;
    officeOptions.newSession = true;  // its own process group, ended as one
    officeOptions.stdoutFd = quiet;
    officeOptions.stderrFd = quiet;   // the office's start-up chatter is no log of ours
    officeOptions.environment = {"TMPDIR=" + tempDir_};
    officePid_ = spawnProcess(programs_.office,
                              {"-env:UserInstallation=" + fileUrl(programs_.profileDir), "--invisible",
                               "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                               "--accept=pipe,name=" + pipe_ + ";urp;"},
                              officeOptions);
    closeFd(quiet);
    if (officePid_ <= 0) {
        std::fprintf(stderr, "SlideHand: cannot start %s\n", programs_.office.c_str());
        officePid_ = -1;
        return false;
    }

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        end();
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        end();
        return false;
    }
    SpawnOptions helperOptions;
    helperOptions.newSession = false;
    helperOptions.stdinFd = in[0];
    helperOptions.stdoutFd = out[1];
    helperPid_ = spawnProcess(programs_.python, {programs_.helper, pipe_, std::to_string(officePid_), tempDir_},
                              helperOptions);
    ::close(in[0]);
    ::close(out[1]);
    toHelper_ = in[1];
    fromHelper_ = out[0];
    if (helperPid_ <= 0) {
        std::fprintf(stderr, "SlideHand: cannot start %s\n", programs_.helper.c_str());
        helperPid_ = -1;
        end();
        return false;
    }
    return true;
}

bool OfficeSession::alive()
{
    const auto running = [](int pid) { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; };
    return running(officePid_) && running(helperPid_);
}

bool OfficeSession::request(const Json::Value& request, Json::Value& answer, int timeoutMs)
{
    if (toHelper_ < 0) {
        return false;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string line = Json::writeString(writer, request) + "\n";
    // A helper that has gone makes this fail with EPIPE (SIGPIPE is ignored).
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::write(toHelper_, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            end();
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string text;
    if (!readLine(text, timeoutMs)) {
        // An answer that comes late would be taken for the next request's.
        end();
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &answer, nullptr) || !answer.isObject()) {
        end();
        return false;
    }
    if (answer.isMember("error")) {
        std::fprintf(stderr, "SlideHand: office: %s\n", answer["error"].asString().c_str());
    }
    return true;
}

bool OfficeSession::readLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if ((stop_ && *stop_) || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pollfd entry{fromHelper_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kWaitSliceMs);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fromHelper_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // the helper has gone
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void OfficeSession::end()
{
    closeFd(toHelper_);  // the helper ends when its input ends
    closeFd(fromHelper_);
    pending_.clear();
    if (helperPid_ > 0) {
        if (!reapWithin(helperPid_, 0)) {
            ::kill(helperPid_, SIGTERM);
            if (!reapWithin(helperPid_, kHelperGraceMs)) {
                ::kill(helperPid_, SIGKILL);
                reapWithin(helperPid_, 5000);
            }
        }
        helperPid_ = -1;
    }
    if (officePid_ > 0) {
        endGroup(officePid_, kOfficeGraceMs);
        officePid_ = -1;
    }
    if (!pipe_.empty()) {
        // The office's pipe lives in /tmp as "OSL_PIPE_<uid>_<name>"; one that
        // was killed leaves it behind.
        const std::string socketPath = "/tmp/OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipe_;
        struct stat info {};
        if (::lstat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid()) {
            ::unlink(socketPath.c_str());
        }
        pipe_.clear();
    }
    if (!tempDir_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(tempDir_, error);
        tempDir_.clear();
    }
}

}  // namespace siblings
