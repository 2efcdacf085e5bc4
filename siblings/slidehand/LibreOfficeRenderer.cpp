// LibreOffice and pdftoppm as the companion's presentation program.
#include "LibreOfficeRenderer.h"

#include "OwnProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace siblings {

namespace {

namespace fs = std::filesystem;

bool runAndWait(const std::string& program, const std::vector<std::string>& args)
{
    SpawnOptions options;
    options.newSession = false;
    const int pid = spawnProcess(program, args, options);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "page-7.png" -> 7, for ordering pdftoppm's pages (its digits widen with the count).
long pageNumber(const fs::path& path)
{
    const std::string stem = path.stem().string();
    const auto dash = stem.rfind('-');
    return dash == std::string::npos ? 0 : std::strtol(stem.c_str() + dash + 1, nullptr, 10);
}

}  // namespace

LibreOfficeRenderer::LibreOfficeRenderer()
{
    for (const char* candidate : {"/usr/bin/soffice", "/usr/bin/libreoffice", "/usr/lib/libreoffice/program/soffice"}) {
        if (::access(candidate, X_OK) == 0) {
            office_ = candidate;
            break;
        }
    }
}

LibreOfficeRenderer::LibreOfficeRenderer(std::string office) : office_(std::move(office)) {}

LibreOfficeRenderer::~LibreOfficeRenderer()
{
    for (const int pid : showPids_) {
        ::waitpid(pid, nullptr, WNOHANG);
    }
}

bool LibreOfficeRenderer::startShow(const std::string& file)
{
    if (office_.empty()) {
        return false;
    }
    SpawnOptions options;
    const int pid = spawnProcess(office_, {"--nologo", "--norestore", "--show", file}, options);
    if (pid > 0) {
        showPids_.push_back(pid);
    }
    return pid > 0;
}

bool LibreOfficeRenderer::showEnded()
{
    if (showPids_.empty()) {
        return false;
    }
    std::erase_if(showPids_, [](int pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
    return showPids_.empty();
}

int LibreOfficeRenderer::renderImages(const std::string& file, const std::string& dir, const std::string& md5)
{
    if (office_.empty() || ::access("/usr/bin/pdftoppm", X_OK) != 0) {
        return 0;
    }
    char pattern[] = "/tmp/slidehand.XXXXXX";
    if (!::mkdtemp(pattern)) {
        return 0;
    }
    const fs::path work = pattern;
    // A private profile: a shown presentation holds the user's own one.
    const bool converted =
        runAndWait(office_, {"-env:UserInstallation=file://" + (work / "profile").string(), "--headless",
                             "--norestore", "--convert-to", "pdf", "--outdir", work.string(), file});
    const fs::path pdf = work / (fs::path(file).stem().string() + ".pdf");
    std::vector<fs::path> pages;
    std::error_code error;
    if (converted && runAndWait("/usr/bin/pdftoppm", {"-png", "-r", "96", pdf.string(), (work / "page").string()})) {
        for (const auto& entry : fs::directory_iterator(work, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("page-") && name.ends_with(".png")) {
                pages.push_back(entry.path());
            }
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
    fs::remove_all(work, error);
    return written;
}

}  // namespace siblings
