// LibreOffice Impress, driven through its scripting bridge, and pdftoppm as
// the companion's presentation program.
#include "LibreOfficeRenderer.h"

#include "OfficeConversion.h"
#include "OwnProcess.h"
#include "SiblingPaths.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace siblings {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPdftoppm = "/usr/bin/pdftoppm";
// The office may still be starting (a first start builds its profile).
constexpr int kLoadTimeoutMs = 120000;
constexpr int kExportTimeoutMs = 120000;
constexpr int kShowTimeoutMs = 20000;
constexpr int kPollTimeoutMs = 5000;

OfficePrograms standardPrograms()
{
    OfficePrograms programs;
    programs.office = findOfficeProgram();
    // Debian's interpreter: the office's bridge module is built for it.
    programs.python = "/usr/bin/python3";
    programs.helper = executableDir() + "/slidehand-office.py";
    programs.profileDir = stateDir() + "/slidehand-office";
    return programs;
}

// Waits for our child to end; a set stop ends it at once. True when it
// exited with 0.
bool finishedWell(int pid, const std::atomic<bool>* stop)
{
    for (;;) {
        int status = 0;
        const int r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (stop && *stop) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// "page-7.png" -> 7, for ordering pdftoppm's pages (its digits widen with the count).
long pageNumber(const fs::path& path)
{
    const std::string stem = path.stem().string();
    const auto dash = stem.rfind('-');
    return dash == std::string::npos ? 0 : std::strtol(stem.c_str() + dash + 1, nullptr, 10);
}

}  // namespace

LibreOfficeRenderer::LibreOfficeRenderer(const std::atomic<bool>* stop)
    : LibreOfficeRenderer(standardPrograms(), stop)
{
}

LibreOfficeRenderer::LibreOfficeRenderer(OfficePrograms programs, const std::atomic<bool>* stop)
    : programs_(std::move(programs)), stop_(stop)
{
    available_ = !programs_.office.empty() && ::access(programs_.office.c_str(), X_OK) == 0 &&
                 ::access(programs_.python.c_str(), X_OK) == 0 && ::access(programs_.helper.c_str(), R_OK) == 0;
    if (!available_) {
        std::fprintf(stderr, "SlideHand: no office suite with its scripting bridge: slide shows are not available\n");
    }
}

LibreOfficeRenderer::~LibreOfficeRenderer()
{
    session_.reset();
    if (!workDir_.empty()) {
        std::error_code error;
        fs::remove_all(workDir_, error);
    }
}

void LibreOfficeRenderer::warmUp()
{
    session();
}

std::string LibreOfficeRenderer::pipeName() const
{
    return session_ ? session_->pipeName() : std::string();
}

OfficeSession* LibreOfficeRenderer::session()
{
    if (!available_) {
        return nullptr;
    }
    if (session_ && session_->alive()) {
        return session_.get();
    }
    if (session_) {
        std::fprintf(stderr, "SlideHand: the office has gone; starting it again\n");
        session_.reset();
        loaded_ = false;
        noteShowEnded();
    }
    auto fresh = std::make_unique<OfficeSession>(programs_, stop_);
    if (!fresh->start()) {
        return nullptr;
    }
    session_ = std::move(fresh);
    return session_.get();
}

bool LibreOfficeRenderer::ask(const Json::Value& request, Json::Value& answer, int timeoutMs)
{
    OfficeSession* office = session();
    if (!office) {
        return false;
    }
    const bool answered = office->request(request, answer, timeoutMs);
    if (answered && !answer["lost"].asBool()) {
        return true;
    }
    // The office has gone (or stopped answering) and is ended with whatever
    // it had loaded or showed; the next request starts another.
    std::fprintf(stderr, "SlideHand: the office %s \"%s\"\n", answered ? "was lost during" : "did not answer",
                 request["op"].asCString());
    session_.reset();
    loaded_ = false;
    noteShowEnded();
    return answered;
}

void LibreOfficeRenderer::noteShowEnded()
{
    if (showActive_) {
        showActive_ = false;
        ++unreportedEnds_;
    }
}

bool LibreOfficeRenderer::open(const std::string& file)
{
    if (!available_) {
        return false;
    }
    // Loading another presentation closes the one whose show may be running.
    noteShowEnded();
    Json::Value request(Json::objectValue), answer;
    request["op"] = "open";
    request["file"] = file;
    bool ok = ask(request, answer, kLoadTimeoutMs) && answer["ok"].asBool();
    if (!ok && answer["lost"].asBool()) {
        ok = ask(request, answer, kLoadTimeoutMs) && answer["ok"].asBool();  // in a fresh office
    }
    loaded_ = ok;
    file_ = ok ? file : std::string();
    slides_ = ok ? answer["slides"].asInt() : 0;
    return ok;
}

bool LibreOfficeRenderer::ensureLoaded()
{
    if (file_.empty()) {
        return false;
    }
    if (loaded_ && session_ && session_->alive()) {
        return true;
    }
    const std::string file = file_;
    return open(file);
}

int LibreOfficeRenderer::slideCount()
{
    return file_.empty() ? 0 : slides_;
}

bool LibreOfficeRenderer::pollRunning()
{
    if (!showActive_) {
        return false;
    }
    if (!session_ || !session_->alive()) {
        session_.reset();
        loaded_ = false;
        noteShowEnded();
        return false;
    }
    Json::Value request(Json::objectValue), answer;
    request["op"] = "poll";
    if (!ask(request, answer, kPollTimeoutMs) || !answer["running"].asBool()) {
        noteShowEnded();
        return false;
    }
    return true;
}

bool LibreOfficeRenderer::showRunning()
{
    return pollRunning();
}

bool LibreOfficeRenderer::startShow(int slide)
{
    if (!ensureLoaded()) {
        return false;
    }
    pollRunning();  // a show that ended unseen is counted before the next starts
    Json::Value request(Json::objectValue), answer;
    request["op"] = "show";
    request["slide"] = slide;
    if (!ask(request, answer, kShowTimeoutMs) || !answer["ok"].asBool()) {
        return false;
    }
    showActive_ = true;
    return true;
}

bool LibreOfficeRenderer::gotoSlide(int slide)
{
    if (!pollRunning()) {
        return false;
    }
    Json::Value request(Json::objectValue), answer;
    request["op"] = "goto";
    request["slide"] = slide;
    return ask(request, answer, kShowTimeoutMs) && answer["ok"].asBool();
}

bool LibreOfficeRenderer::showEnded()
{
    pollRunning();
    if (unreportedEnds_ == 0) {
        return false;
    }
    --unreportedEnds_;
    return true;
}

int LibreOfficeRenderer::renderImages(const std::string& file, const std::string& dir, const std::string& md5)
{
    if (!available_ || ::access(kPdftoppm, X_OK) != 0) {
        return 0;
    }
    if (file != file_ ? !open(file) : !ensureLoaded()) {
        return 0;
    }
    std::string pattern = temporaryRoot() + "/slidehand.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "SlideHand: no work folder in %s\n", temporaryRoot().c_str());
        return 0;
    }
    workDir_ = pattern;
    // The loaded document exported as the office's own PDF conversion would
    // write it, so the pictures are the same as a converted file's.
    const std::string pdf = workDir_ + "/slides.pdf";
    Json::Value request(Json::objectValue), answer;
    request["op"] = "export";
    request["pdf"] = pdf;
    int written = 0;
    if (ask(request, answer, kExportTimeoutMs) && answer["ok"].asBool()) {
        written = rasterise(pdf, dir, md5);
    }
    std::error_code error;
    fs::remove_all(workDir_, error);
    workDir_.clear();
    return written;
}

int LibreOfficeRenderer::rasterise(const std::string& pdf, const std::string& dir, const std::string& md5)
{
    SpawnOptions options;
    options.newSession = false;
    const int pid = spawnProcess(kPdftoppm, {"-png", "-r", "96", pdf, workDir_ + "/page"}, options);
    if (pid <= 0 || !finishedWell(pid, stop_)) {
        return 0;
    }
    std::vector<fs::path> pages;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(workDir_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("page-") && name.ends_with(".png")) {
            pages.push_back(entry.path());
        }
    }
    std::sort(pages.begin(), pages.end(),
              [](const fs::path& a, const fs::path& b) { return pageNumber(a) < pageNumber(b); });
    int written = 0;
    char suffix[32];
    for (const auto& page : pages) {
        std::snprintf(suffix, sizeof suffix, "_%03d.png", written);
        if (!fs::copy_file(page, fs::path(dir) / (md5 + suffix), fs::copy_options::overwrite_existing, error)) {
            break;
        }
        ++written;
    }
    return written;
}

}  // namespace siblings
