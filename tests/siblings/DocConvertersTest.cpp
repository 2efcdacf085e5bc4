// The whiteboard's document converters, run for real on documents the tests
// write: pagerip (PDF and XPS pages to pictures) and Docshift (Office to PDF),
// their tokens, and the time limit on the tools underneath them.
#include "ChildRun.h"
#include "ConverterTokens.h"
#include "DocumentFixtures.h"
#include "OfficeConversion.h"
#include "PageRipper.h"

#include "platform/Process.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Folder taken from the CASTORA_BIN_DIR macro; run() puts it in front of every converter name it
// starts.
const std::string kBin = CASTORA_BIN_DIR;

// The error_code overload is used so a missing or unreadable folder gives an empty list instead of
// throwing, which lets tests check "nothing written" with empty(). Sorting makes index i line up
// with page i + 1 when the picture names sort in page order.
std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Colour of the centre pixel as 0xRRGGBB with the alpha byte masked off; for a 3 x 2 picture that
// is pixel (1, 1). A file QImage cannot load gives 0xDEADBEEF.
std::uint32_t centreRgb(const fs::path& picture)
{
    const QImage image(QString::fromStdString(picture.string()));
    return image.isNull() ? 0xDEADBEEF : image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

// Compares only the low three bytes, each allowed to differ by at most 3. This leaves room for
// rounding in the renderer and in writePdf's three-decimal colour operands. For example, 0x202020
// against 0x232020 passes, but 0x242020 fails.
bool nearColour(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    }
    return true;
}

// True when the file exists and this process may execute it; tests use it to skip cases whose
// external tool is absent.
bool toolInstalled(const char* path) { return ::access(path, X_OK) == 0; }

// Ended, or only a zombie waiting for its reaper.
bool processGone(int pid)
{
    // A stat file that cannot be read means the process no longer exists.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state is searched for after the last ')' because the command name inside the parentheses
    // may hold spaces or ')'. The state letter sits two characters after it, as in "123 (sleep) Z
    // 1 ...", where line[close + 2] is 'Z'.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

bool waitUntilGone(int pid)
{
    // Checks every 10 ms for up to 500 tries, about 5 s, then reports the final state, so a
    // process that ends late still counts.
    for (int i = 0; i < 500 && !processGone(pid); ++i) ::usleep(10000);
    return processGone(pid);
}

int readPid(const fs::path& file)
{
    // Gives 0 when the file is missing or holds no number; the hang test asserts the tool's value
    // is above 0.
    std::ifstream in(file);
    int pid = 0;
    in >> pid;
    return pid;
}

// Each test gets its own new folder under /tmp, made by mkdtemp and removed with everything in it
// by TearDown.
class DocConverters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/doc-converters.XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The converter's exit code; -1 when it could not be run.
    int run(const std::string& program, const std::vector<std::string>& args, const std::string& workDir = {})
    {
        plat::ProcessOptions options;
        options.program = kBin + "/" + program;
        options.args = args;
        options.workDir = workDir;
        options.hidden = true;
        auto process = plat::Process::start(options);
        // Waits up to 240 s. A converter still running then returns -1, the same as one that could
        // not start, so a hang shows up as a wrong exit code.
        if (!process || !process->wait(240000)) return -1;
        return process->exitCode();
    }

    fs::path dir_;
};

TEST_F(DocConverters, WrongTokenOrArgumentsWriteNothing)
{
    const std::string pdf = (dir_ / "in.pdf").string();
    const std::string docx = (dir_ / "in.docx").string();
    ASSERT_TRUE(fixtures::writePdf(pdf, {{}}));
    ASSERT_TRUE(fixtures::writeDocx(docx, "hello"));
    const std::string out = (dir_ / "out").string();
    const std::string outPdf = (dir_ / "out.pdf").string();
    struct Case {
        const char* program;
        std::vector<std::string> args;
    };
    // Each program is given the other program's token or too few arguments, and pagerip is also
    // given one argument too many.
    const std::vector<Case> cases = {
        {"pagerip", {pdf, out, "{00000000-0000-0000-0000-000000000000}"}},
        {"pagerip", {pdf, out, siblings::kDocShiftToken}},
        {"pagerip", {pdf, out}},
        {"pagerip", {pdf, out, siblings::kPageRipToken, "extra"}},
        {"Docshift", {docx, outPdf, siblings::kPageRipToken}},
        {"Docshift", {docx, outPdf, ""}},
        {"Docshift", {docx, outPdf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " with " + std::to_string(c.args.size()) + " arguments");
        EXPECT_EQ(run(c.program, c.args), siblings::kConverterUsage);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(outPdf));
    }
}

TEST_F(DocConverters, PdfPagesBecomeBoundedPicturesNamedInPageOrder)
{
    std::vector<fixtures::PdfPage> pages;
    // Grey fills of 0x101010 times (i + 2): page 1 is 0x202020 and page 12 is 0xD0D0D0. Three
    // pages are then replaced by unusual sizes.
    for (int i = 0; i < 12; ++i) pages.push_back({595, 842, 0x101010u * static_cast<std::uint32_t>(i + 2), false});
    pages[2] = {14400, 14400, 0xFF0000, false};  // a page claiming 5 m square
    pages[4] = {842, 595, 0x00FF00, false};      // landscape
    pages[6] = {100, 50, 0x0000FF, false};       // smaller than a picture
    ASSERT_TRUE(fixtures::writePdf((dir_ / "in.pdf").string(), pages));

    const fs::path out = dir_ / "out";
    ASSERT_EQ(run("pagerip", {(dir_ / "in.pdf").string(), out.string(), siblings::kPageRipToken}),
              siblings::kConverterOk);
    const std::vector<std::string> names = namesIn(out);
    // The count matching the page count also shows that the converter left no other file in out.
    ASSERT_EQ(names.size(), pages.size()) << "no working folder or stray file stays behind";
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Names are compared by their sorted position, so pagePictureName must sort in page order;
        // with 12 pages this includes page 10 sorting after page 9.
        EXPECT_EQ(names[i], siblings::pagePictureName(static_cast<int>(i + 1)));
        EXPECT_TRUE(nearColour(centreRgb(out / names[i]), pages[i].rgb)) << std::hex << centreRgb(out / names[i]);
        const QImage image(QString::fromStdString((out / names[i]).string()));
        // The longer side must equal the limit whether the page is shrunk (14400 pt), landscape,
        // or grown (100 x 50 pt).
        EXPECT_EQ(std::max(image.width(), image.height()), siblings::kMaxPageSide);
    }
}

TEST_F(DocConverters, XpsPagesGoThroughPdf)
{
    // Runs only where xpstopdf can be executed; the two pictures must keep the XPS page colours in
    // order.
    if (!toolInstalled("/usr/bin/xpstopdf")) GTEST_SKIP() << "xpstopdf (libgxps-utils) is not installed";
    ASSERT_TRUE(fixtures::writeXps((dir_ / "in.xps").string(), {0xFF0000, 0x0000FF}));
    const fs::path out = dir_ / "out";
    ASSERT_EQ(run("pagerip", {(dir_ / "in.xps").string(), out.string(), siblings::kPageRipToken}),
              siblings::kConverterOk);
    const std::vector<std::string> names = namesIn(out);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(nearColour(centreRgb(out / names[0]), 0xFF0000));
    EXPECT_TRUE(nearColour(centreRgb(out / names[1]), 0x0000FF));
}

TEST_F(DocConverters, DocumentNamedLikeAnOptionIsReadAsAFile)
{
    ASSERT_TRUE(fixtures::writePdf((dir_ / "-r.pdf").string(), {{595, 842, 0x00FF00, false}}));
    // The process runs in dir_ with relative paths, so the document argument begins with '-'.
    // Success and one picture show that it was read as a file name and not as an option.
    EXPECT_EQ(run("pagerip", {"-r.pdf", "out", siblings::kPageRipToken}, dir_.string()), siblings::kConverterOk);
    EXPECT_EQ(namesIn(dir_ / "out").size(), 1u);
}

TEST_F(DocConverters, WhatIsNoDocumentWritesNoPicture)
{
    std::ofstream(dir_ / "notes.pdf") << "just some text, no document";
    std::ofstream(dir_ / "empty.pdf");
    std::ofstream(dir_ / "archive.xps") << std::string("PK\x03\x04", 4) << "not really a package";
    struct Case {
        const char* name;
        int exit;
    };
    std::vector<Case> cases = {{"notes.pdf", siblings::kConverterBadInput},
                               {"empty.pdf", siblings::kConverterBadInput},
                               {"missing.pdf", siblings::kConverterBadInput}};
    if (toolInstalled("/usr/bin/xpstopdf")) cases.push_back({"archive.xps", siblings::kConverterFailed});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / (std::string("out-") + c.name);
        EXPECT_EQ(run("pagerip", {(dir_ / c.name).string(), out.string(), siblings::kPageRipToken}), c.exit);
        EXPECT_TRUE(namesIn(out).empty());
    }
}

TEST_F(DocConverters, OfficeDocumentBecomesPdfReplacingTheTarget)
{
    // Needs LibreOffice. A temp.pdf already holding text must be replaced by a real PDF that is
    // the only file in its folder and that pagerip can turn into one picture.
    if (siblings::findOfficeProgram().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    ASSERT_TRUE(fixtures::writeDocx((dir_ / "lesson.docx").string(), "Photosynthesis, first lesson"));
    const fs::path pdf = dir_ / "o2p" / "temp.pdf";
    fs::create_directories(pdf.parent_path());
    std::ofstream(pdf) << "the last conversion";
    ASSERT_EQ(run("Docshift", {(dir_ / "lesson.docx").string(), pdf.string(), siblings::kDocShiftToken}),
              siblings::kConverterOk);
    EXPECT_EQ(siblings::detectDocumentKind(pdf.string()), siblings::DocumentKind::pdf);
    EXPECT_EQ(namesIn(pdf.parent_path()), std::vector<std::string>{"temp.pdf"});
    EXPECT_EQ(run("pagerip", {pdf.string(), (dir_ / "pages").string(), siblings::kPageRipToken}),
              siblings::kConverterOk);
    EXPECT_EQ(namesIn(dir_ / "pages").size(), 1u);
}

// A tool that never ends, and leaves a helper of its own running too.
fs::path writeHangingTool(const fs::path& dir)
{
    const fs::path tool = dir / "hanging-tool";
    // The script writes its own PID ($$) and its background sleep's PID ($!), then waits. It
    // therefore never ends on its own and leaves a child that ending the script alone would not
    // stop.
    std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << (dir / "tool.pid").string() << "'\nsleep 600 &\necho $! > '"
                        << (dir / "helper.pid").string() << "'\nwait\n";
    // Read, write and execute for the owner is enough for the test to run the script.
    fs::permissions(tool, fs::perms::owner_all);
    return tool;
}

TEST_F(DocConverters, HungToolIsEndedWithItsHelpersAtTheLimit)
{
    const fs::path tool = writeHangingTool(dir_);
    ASSERT_TRUE(fixtures::writePdf((dir_ / "in.pdf").string(), {{}}));
    const fs::path pdf = dir_ / "out.pdf";
    // Out.pdf is filled with "kept" beforehand; after the loop it must still hold exactly that,
    // and pdftoppm must have left no pictures in pages.
    std::ofstream(pdf) << "kept";

    struct Case {
        const char* what;
        std::function<int(std::string&)> convert;
    };
    const std::vector<Case> cases = {
        {"pdftoppm",
         [&](std::string& error) {
             siblings::PageRipTools tools;
             tools.pdftoppm = tool.string();
             tools.limitMs = 300;
             return siblings::ripPages(tools, (dir_ / "in.pdf").string(), (dir_ / "pages").string(), error);
         }},
        {"office",
         [&](std::string& error) {
             siblings::OfficeConversion conversion{tool.string(), (dir_ / "profile").string(), 300};
             return siblings::convertToPdf(conversion, (dir_ / "in.pdf").string(), pdf.string(), error);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing tool.pid first means the PID read below must come from this case's run, not the
        // previous one.
        fs::remove(dir_ / "tool.pid");
        std::string error;
        EXPECT_EQ(c.convert(error), siblings::kConverterTimedOut);
        EXPECT_NE(error.find("time limit"), std::string::npos) << error;
        const int toolPid = readPid(dir_ / "tool.pid");
        const int helperPid = readPid(dir_ / "helper.pid");
        ASSERT_GT(toolPid, 0);
        // waitUntilGone also accepts a zombie, since the test does not reap these processes.
        EXPECT_TRUE(waitUntilGone(toolPid));
        EXPECT_TRUE(waitUntilGone(helperPid));
    }
    EXPECT_TRUE(namesIn(dir_ / "pages").empty());
    std::ifstream kept(pdf);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

TEST_F(DocConverters, WithoutTheOfficeSuiteTheConversionSaysSo)
{
    ASSERT_TRUE(fixtures::writeDocx((dir_ / "in.docx").string(), "x"));
    std::string error;
    EXPECT_EQ(siblings::convertToPdf({"", (dir_ / "profile").string()}, (dir_ / "in.docx").string(),
                                     (dir_ / "out.pdf").string(), error),
              siblings::kConverterToolMissing);
    EXPECT_NE(error.find("not installed"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "out.pdf"));
}

}  // namespace

namespace {

TEST_F(DocConverters, RawPagesBecomePngOnlyWhenWhole)
{
    std::string pixels;
    // The length 3 is given because the pixel holds a \x00 byte, at which a plain C-string
    // constructor would stop.
    for (int i = 0; i < 6; ++i) pixels += std::string("\xff\x00\x80", 3);
    struct Case {
        const char* what;
        std::string ppm;
        bool converts;
    };
    const std::vector<Case> cases = {
        {"3 x 2 with a comment", "P6\n# made by a test\n3 2\n255\n" + pixels, true},
        {"cut short", "P6\n3 2\n255\n" + pixels.substr(0, 10), false},
        {"16 bits", "P6\n3 2\n65535\n" + pixels + pixels, false},
        {"ASCII kind", "P3\n3 2\n255\n1 2 3", false},
        {"absurd size", "P6\n99999999 99999999\n255\n" + pixels, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before ppmToPng reads them; binary mode keeps them unchanged.
        std::ofstream(dir_ / "in.ppm", std::ios::binary) << c.ppm;
        const fs::path png = dir_ / "out.png";
        EXPECT_EQ(siblings::ppmToPng((dir_ / "in.ppm").string(), png.string()), c.converts);
        EXPECT_EQ(fs::exists(png), c.converts) << "no half picture stays";
        if (c.converts) {
            const QImage image(QString::fromStdString(png.string()));
            EXPECT_EQ(image.size(), QSize(3, 2));
            // Pixel (2, 1) is the last of the six, so it checks that the body was read through to
            // its end.
            EXPECT_EQ(image.pixel(2, 1) & 0xFFFFFF, 0xFF0080u);
        }
        // Removed so that the next case's exists check sees only its own output.
        fs::remove(png);
    }
}

}  // namespace
