// The board as one PDF file (see PdfWriter.h).
#include "PdfWriter.h"

#include <png.h>
#include <podofo/podofo.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bedrock/Bedrock.h"
#include "platform/Messages.h"
#include "platform/CrashHandler.h"

namespace inkboard {

namespace {

namespace fs = std::filesystem;

// Flat colours, strokes and text dominate a page: the fastest level with
// the "sub" filter keeps the pictures small at a fraction of the cost.
constexpr int kPngLevel = 1;
constexpr int kPngFilter = PNG_FILTER_SUB;
// At most three helper threads render pages, whatever the core count.
constexpr unsigned kMaxHelpers = 3;

// Plain C around setjmp: nothing with a destructor lives in this frame.
bool writeRgbPng(std::FILE* file, const std::uint8_t* rows, int width, int height, std::size_t stride)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by a longjmp back to this point; here the structures are freed and the
    // write counts as failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilter);
    png_set_compression_level(png, kPngLevel);
    png_write_info(png, info);
    // The picture's 32-bit pixels are B, G, R, A in memory: the fourth byte is dropped.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    // Each row is read at the picture's own stride, so any padding at the end of a line is
    // skipped.
    for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<std::size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The new file gets the permissions a plainly created one would have.
mode_t creationMode()
{
    // Reads the umask from /proc/self/status, which Linux provides; when no Umask line is found,
    // the file gets 0644.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value after "Umask:" is octal: for 0022 the mode is 0666 with 022 cleared, which is
        // 0644, and for 0077 it is 0600.
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 0644;
}

// The pages' pictures, made by helper threads a few pages ahead of the
// document, which takes them strictly in order.
class PagePictures {
public:
    // render is held by reference, so it must outlive this object; sizes_ and state_ have one
    // entry per page.
    PagePictures(std::size_t count, const PageRenderer& render, std::string dir)
        : render_(render), dir_(std::move(dir)), sizes_(count), state_(count, Pending)
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        // One helper fewer than the cores, kept between 1 and 3: 8 cores give 3 helpers and a
        // window of 4, while a reported count of 0 gives 1 helper and a window of 2.
        const unsigned helpers = std::clamp(cores - 1, 1u, kMaxHelpers);
        // Set before any helper starts, because helpers read it under the lock.
        window_ = helpers + 1;
        // No more helpers than pages, so with no pages none starts.
        for (unsigned i = 0; i < helpers && i < count; ++i) {
            // Counted before the thread exists, so the destructor can never see 0 while a helper
            // has yet to begin.
            ++running_;
            helpers_.emplace_back([this] {
                plat::CrashStack crashStack;
                makePages();
                --running_;
            });
        }
    }
    ~PagePictures()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Set under the lock, so a helper between its check and its wait cannot miss it.
            stopping_ = true;
        }
        changed_.notify_all();
        // A small export runs on the user-interface thread, which waits by serving messages.
        plat::waitServingMessages([this] { return running_.load() == 0; }, 2);
        for (std::thread& helper : helpers_) helper.join();
    }
    PagePictures(const PagePictures&) = delete;
    PagePictures& operator=(const PagePictures&) = delete;

    // Waits for page index; false when it could not be made.
    bool take(std::size_t index, QSize& size)
    {
        // Polls until a helper has settled the page, serving messages meanwhile so that a
        // user-interface thread stays responsive.
        plat::waitServingMessages(
            [&] {
                std::lock_guard<std::mutex> guard(lock_);
                return state_[index] != Pending;
            },
            2);
        std::lock_guard<std::mutex> guard(lock_);
        // Moving taken_ forward lets helpers start pages further ahead, and the notify wakes those
        // waiting on the window.
        taken_ = index + 1;
        size = sizes_[index];
        changed_.notify_all();
        // A Failed page returns false, together with the size of the null picture.
        return state_[index] == Ready;
    }

private:
    enum State : char { Pending, Ready, Failed };

    void makePages()
    {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> guard(lock_);
                // A helper waits while the next page lies window_ or more beyond those taken: with
                // a window of 4 and 2 pages taken, pages up to index 5 may be started.
                changed_.wait(guard, [&] { return stopping_ || next_ >= state_.size() || next_ < taken_ + window_; });
                if (stopping_ || next_ >= state_.size()) return;
                // Pages are claimed under the lock, so each one is rendered once.
                index = next_++;
            }
            // Rendering and saving happen outside the lock, so helpers can work on different pages
            // at the same time.
            const QImage page = render_(index);
            const bool saved = !page.isNull() && savePagePicture(page, pagePicturePath(dir_, index));
            if (!saved) bedrock::logout("whiteboard: page %zu cannot be saved for the PDF; it is left out", index + 1);
            {
                std::lock_guard<std::mutex> guard(lock_);
                sizes_[index] = page.size();
                // Failed ends take's wait just as Ready does, so a bad page never blocks the
                // document.
                state_[index] = saved ? Ready : Failed;
            }
            changed_.notify_all();
        }
    }

    const PageRenderer& render_;
    const std::string dir_;
    std::size_t window_ = 1;
    std::mutex lock_;  // guards next_, taken_, stopping_, sizes_, state_
    std::condition_variable changed_;
    std::size_t next_ = 0;   // the next page a helper takes up
    std::size_t taken_ = 0;  // pages the document has taken
    bool stopping_ = false;
    std::vector<QSize> sizes_;
    std::vector<State> state_;
    std::atomic<int> running_{0};
    std::vector<std::thread> helpers_;
};

void writeDocument(const std::string& temp, std::size_t pageCount, const PageRenderer& render,
                   const std::string& pictureDir, PdfWriteResult& result)
{
    // Pages are written to temp as they are finished, in the compact write mode.
    PoDoFo::PdfStreamedDocument document(temp.c_str(), PoDoFo::ePdfVersion_1_3, nullptr,
                                         PoDoFo::ePdfWriteMode_Compact);
    // Declared after document, so it is destroyed first: helpers are stopped and joined before the
    // document goes away, also when an exception leaves this function.
    PagePictures pictures(pageCount, render, pictureDir);
    for (std::size_t i = 0; i < pageCount; ++i) {
        QSize size;
        // A page that could not be made is left out, so the PDF may have fewer pages than
        // pageCount.
        if (!pictures.take(i, size)) continue;
        const std::string picture = pagePicturePath(pictureDir, i);
        // The page has the picture's size in PDF units, and the image is drawn at scale 1, one
        // pixel per unit.
        PoDoFo::PdfPage* page = document.CreatePage(PoDoFo::PdfRect(0, 0, size.width(), size.height()));
        if (!page) {
            bedrock::logout("whiteboard: no PDF page for page %zu; it is left out", i + 1);
            continue;
        }
        PoDoFo::PdfImage image(&document);
        image.LoadFromPng(picture.c_str());
        PoDoFo::PdfPainter painter;
        painter.SetPage(page);
        painter.DrawImage(0, 0, &image, 1.0, 1.0);
        painter.FinishPage();
        ++result.pagesWritten;
        std::error_code ec;
        // The picture is removed once its page is drawn; a failure to remove it is ignored,
        // because writePdf removes the folder anyway.
        fs::remove(picture, ec);
    }
    document.Close();
}

}  // namespace

std::string pagePicturePath(const std::string& dir, std::size_t index)
{
    char name[32];
    // Index 7 gives "/0007.png"; indexes past 9999 simply get more digits, which 32 bytes still
    // hold.
    std::snprintf(name, sizeof name, "/%04zu.png", index);
    return dir + name;
}

bool savePagePicture(const QImage& page, const std::string& path)
{
    // 32-bit pictures are written as they are, except RGBA8888 and RGBX8888, whose bytes run R, G,
    // B and would come out with red and blue swapped; every other format is converted to RGB32.
    const QImage pixels = page.depth() == 32 && page.format() != QImage::Format_RGBA8888 &&
                                  page.format() != QImage::Format_RGBX8888
                              ? page
                              : page.convertToFormat(QImage::Format_RGB32);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = writeRgbPng(file, pixels.constBits(), pixels.width(), pixels.height(),
                                     static_cast<std::size_t>(pixels.bytesPerLine()));
    // The file is closed in every case, and a failed close also fails the save.
    return std::fclose(file) == 0 && written;
}

PdfWriteResult writePdf(const std::string& path, std::size_t pageCount, const PageRenderer& render,
                        const std::string& pictureDir)
{
    PdfWriteResult result;
    const fs::path target(path);
    // A short name of its own: any name the target may have still fits beside it.
    std::string temp = (target.parent_path() / ".pdf-export-XXXXXX").string();
    // mkstemp replaces the Xs and creates the file with owner-only permissions; the fchmod below
    // gives it the mode from creationMode before the descriptor is closed.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        result.error = "cannot write in the folder of " + path;
        return result;
    }
    ::fchmod(fd, creationMode());
    ::close(fd);
    bedrock::mkdir(pictureDir);
    try {
        writeDocument(temp, pageCount, render, pictureDir, result);
        // The export fails if every page failed, while with pageCount 0 an empty document still
        // counts as written.
        result.ok = result.pagesWritten > 0 || pageCount == 0;
        if (!result.ok) result.error = "no page could be written";
    } catch (const PoDoFo::PdfError& e) {
        result.error = std::string("PDF error ") + PoDoFo::PdfError::ErrorName(e.GetError());
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    // The picture folder is removed whether or not the export succeeded.
    bedrock::rmdir(pictureDir);
    std::error_code ec;
    if (result.ok) {
        // temp sits in the target's folder, so the rename stays on one file system and replaces
        // any file at path in one step.
        fs::rename(temp, target, ec);
        if (ec) {
            result.ok = false;
            result.error = "cannot put the PDF in place: " + ec.message();
        }
    }
    // On any failure the partial file is removed, and a file already at path is left as it was.
    if (!result.ok) fs::remove(temp, ec);
    return result;
}

}  // namespace inkboard
