// PDF and XPS pages to pictures (see PageRipper.h).
#include "PageRipper.h"

#include "ChildRun.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace siblings {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kMaxWriters = 4;

// pdftoppm's own names: "<prefix>-<digits>.ppm", its digits padded to the page count.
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
        if (page > 0 && entry.path().extension() == ".ppm" && entry.is_regular_file(ec)) {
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
    if (run.outcome == ChildOutcome::stopped) {
        error = "told to end";
        return kConverterFailed;
    }
    error = run.outcome == ChildOutcome::notStarted ? tool + " could not be started" : tool + " failed";
    return kConverterFailed;
}

// Turns the raw pages pdftoppm leaves into PNG pictures in the output folder
// on a few threads, while pdftoppm goes on with the next pages. A raw page is
// complete once the next one has appeared or pdftoppm has ended.
class PictureWriters {
public:
    PictureWriters(fs::path work, fs::path outputDir) : work_(std::move(work)), outputDir_(std::move(outputDir))
    {
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWriters);
        for (unsigned i = 0; i < count; ++i) writers_.emplace_back([this] { writeQueued(); });
    }
    ~PictureWriters() { finish(); }
    PictureWriters(const PictureWriters&) = delete;
    PictureWriters& operator=(const PictureWriters&) = delete;

    // Queues the complete raw pages: all when the tool has ended, else all but the newest.
    void takeRendered(bool toolEnded)
    {
        const auto pages = renderedPages(work_);
        std::lock_guard<std::mutex> guard(lock_);
        const std::size_t complete = toolEnded || pages.empty() ? pages.size() : pages.size() - 1;
        for (std::size_t i = 0; i < complete; ++i) {
            if (pages[i].first > queuedUpTo_) {
                queue_.push_back(pages[i]);
                queuedUpTo_ = pages[i].first;
            }
        }
        changed_.notify_all();
    }
    // Waits for the queued pages; true when all were written.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : writers_) t.join();
        writers_.clear();
        return !failed_;
    }
    int written() const { return written_; }

private:
    void writeQueued()
    {
        for (;;) {
            std::pair<long, fs::path> page;
            {
                std::unique_lock<std::mutex> guard(lock_);
                changed_.wait(guard, [&] { return ending_ || !queue_.empty(); });
                if (queue_.empty()) return;
                page = queue_.front();
                queue_.pop_front();
            }
            const fs::path png = page.second.parent_path() / (page.second.stem().string() + ".png");
            std::error_code ec;
            bool ok = ppmToPng(page.second.string(), png.string());
            if (ok) {
                fs::rename(png, outputDir_ / pagePictureName(static_cast<int>(page.first)), ec);
                ok = !ec;
            }
            fs::remove(page.second, ec);
            ok ? ++written_ : failed_ = true;
        }
    }

    const fs::path work_;
    const fs::path outputDir_;
    std::mutex lock_;  // guards queue_, queuedUpTo_, ending_
    std::condition_variable changed_;
    std::deque<std::pair<long, fs::path>> queue_;
    long queuedUpTo_ = 0;
    bool ending_ = false;
    std::atomic<int> written_{0};
    std::atomic<bool> failed_{false};
    std::vector<std::thread> writers_;
};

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
    PictureWriters writers(work, outputDir);
    const ChildResult run =
        runChildWithLimit(tools.pdftoppm, {"-scale-to", std::to_string(kMaxPageSide), pdf.string(), (work / "p").string()},
                          tools.limitMs, [&] { writers.takeRendered(false); });
    // A document with a broken page still gives the pages before it.
    if (run.outcome == ChildOutcome::exited) {
        writers.takeRendered(true);
    }
    const bool allWritten = writers.finish();
    if (run.outcome != ChildOutcome::exited) {
        return failureOf(run, "pdftoppm", error);
    }
    if (!allWritten) {
        error = "cannot write the pictures into " + outputDir.string();
        return kConverterFailed;
    }
    if (writers.written() == 0) {
        error = "pdftoppm wrote no page";
        return kConverterFailed;
    }
    return kConverterOk;
}

// Reads one number of a PPM header, skipping blanks and comments.
bool headerNumber(std::FILE* file, long& value)
{
    int c = std::fgetc(file);
    while (c == '#' || std::isspace(c)) {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(file);
        }
        c = std::fgetc(file);
    }
    value = 0;
    if (!std::isdigit(c)) {
        return false;
    }
    for (; std::isdigit(c); c = std::fgetc(file)) {
        value = value * 10 + (c - '0');
        if (value > 1'000'000) {
            return false;
        }
    }
    return true;  // the one blank after the last number is consumed
}

// Plain C around setjmp: nothing with a destructor lives in this frame.
bool writePng(std::FILE* out, std::FILE* in, long width, long height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    unsigned char* row = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * 3));
    if (!info || !row) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(row);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::free(row);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    bool complete = true;
    for (long y = 0; y < height && complete; ++y) {
        complete = std::fread(row, 3, static_cast<std::size_t>(width), in) == static_cast<std::size_t>(width);
        if (complete) png_write_row(png, row);
    }
    if (complete) png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return complete;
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

bool ppmToPng(const std::string& ppm, const std::string& png)
{
    std::FILE* in = std::fopen(ppm.c_str(), "rb");
    if (!in) {
        return false;
    }
    long width = 0, height = 0, maxValue = 0;
    const bool header = std::fgetc(in) == 'P' && std::fgetc(in) == '6' && headerNumber(in, width) &&
                        headerNumber(in, height) && headerNumber(in, maxValue) && width > 0 && height > 0 &&
                        maxValue == 255;
    std::FILE* out = header ? std::fopen(png.c_str(), "wb") : nullptr;
    bool written = out && writePng(out, in, width, height);
    if (out) {
        written = std::fclose(out) == 0 && written;
    }
    std::fclose(in);
    if (!written && out) {
        std::remove(png.c_str());
    }
    return written;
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
    for (const std::string* tool : {&tools.pdftoppm, kind == DocumentKind::xps ? &tools.xpstopdf : &tools.pdftoppm}) {
        if (::access(tool->c_str(), X_OK) != 0) {
            error = *tool + " is not installed";
            return kConverterToolMissing;
        }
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
