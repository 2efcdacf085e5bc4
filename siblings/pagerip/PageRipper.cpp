// PDF and XPS pages to pictures (see PageRipper.h).
#include "PageRipper.h"

#include "ChildRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace siblings {

namespace {

namespace fs = std::filesystem;

// pdftoppm's own names: "<prefix>-<digits>.png", its digits padded to the page count.
long pageNumberOf(const fs::path& picture)
{
    const std::string stem = picture.stem().string();
    const auto dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size()) {
        return -1;
    }
    char* end = nullptr;
    const long page = std::strtol(stem.c_str() + dash + 1, &end, 10);
    return *end == '\0' ? page : -1;
}

std::vector<std::pair<long, fs::path>> renderedPages(const fs::path& dir)
{
    std::vector<std::pair<long, fs::path>> pages;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const long page = pageNumberOf(entry.path());
        if (page > 0 && entry.path().extension() == ".png" && entry.is_regular_file(ec)) {
            pages.emplace_back(page, entry.path());
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

int failureOf(const ChildResult& run, const std::string& tool, std::string& error)
{
    if (run.outcome == ChildOutcome::timedOut) {
        error = tool + " ran past the time limit and was ended";
        return kConverterTimedOut;
    }
    error = run.outcome == ChildOutcome::notStarted ? tool + " could not be started" : tool + " failed";
    return kConverterFailed;
}

int rip(const PageRipTools& tools, const fs::path& source, DocumentKind kind, const fs::path& work,
        const fs::path& outputDir, std::string& error)
{
    fs::path pdf = source;
    if (kind == DocumentKind::xps) {
        pdf = work / "document.pdf";
        const ChildResult run = runChildWithLimit(tools.xpstopdf, {source.string(), pdf.string()}, tools.limitMs);
        if (!run.succeeded()) {
            return failureOf(run, "xpstopdf", error);
        }
    }
    const fs::path pages = work / "pages";
    std::error_code ec;
    fs::create_directory(pages, ec);
    const ChildResult run = runChildWithLimit(
        tools.pdftoppm, {"-png", "-scale-to", std::to_string(kMaxPageSide), pdf.string(), (pages / "p").string()},
        tools.limitMs);
    // A document with a broken page still gives the pages before it.
    if (!run.succeeded() && run.outcome != ChildOutcome::exited) {
        return failureOf(run, "pdftoppm", error);
    }
    int written = 0;
    for (const auto& [page, picture] : renderedPages(pages)) {
        fs::rename(picture, outputDir / pagePictureName(static_cast<int>(page)), ec);
        if (ec) {
            error = "cannot write into " + outputDir.string() + ": " + ec.message();
            return kConverterFailed;
        }
        ++written;
    }
    if (written == 0) {
        error = "pdftoppm wrote no page";
        return kConverterFailed;
    }
    return kConverterOk;
}

}  // namespace

DocumentKind detectDocumentKind(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[1024] = {};
    in.read(head, sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) {
        return DocumentKind::xps;
    }
    // Readers accept a few bytes of rubbish before the header.
    for (std::size_t i = 0; i + 4 <= got; ++i) {
        if (std::memcmp(head + i, "%PDF", 4) == 0) {
            return DocumentKind::pdf;
        }
    }
    return DocumentKind::unknown;
}

std::string pagePictureName(int page)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%06d.png", page);
    return name;
}

int ripPages(const PageRipTools& tools, const std::string& input, const std::string& outputDir, std::string& error)
{
    std::error_code ec;
    // An absolute input: a name starting with '-' must not read as an option.
    const fs::path source = fs::absolute(input, ec);
    if (ec || !fs::is_regular_file(source, ec)) {
        error = "no such document: " + input;
        return kConverterBadInput;
    }
    const DocumentKind kind = detectDocumentKind(source.string());
    if (kind == DocumentKind::unknown) {
        error = "neither PDF nor XPS: " + source.string();
        return kConverterBadInput;
    }
    const std::string& tool = kind == DocumentKind::xps ? tools.xpstopdf : tools.pdftoppm;
    if (::access(tool.c_str(), X_OK) != 0 || ::access(tools.pdftoppm.c_str(), X_OK) != 0) {
        error = (::access(tool.c_str(), X_OK) != 0 ? tool : tools.pdftoppm) + " is not installed";
        return kConverterToolMissing;
    }
    const fs::path out = fs::absolute(outputDir, ec);
    fs::create_directories(out, ec);
    std::string pattern = (out / ".pagerip-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a working folder in " + out.string();
        return kConverterFailed;
    }
    const int result = rip(tools, source, kind, pattern, out, error);
    fs::remove_all(pattern, ec);
    return result;
}

}  // namespace siblings
