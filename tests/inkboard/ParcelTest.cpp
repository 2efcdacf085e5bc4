// Hostile documents: archives that would write outside the Load folder, or
// without end, are refused whole before anything is written; page files
// nested deep enough to crash the parser, and picture names that leave the
// folder, are refused or skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "DocumentFakes.h"
#include "bedrock/Bedrock.h"
#include "model/BoardDocument.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/Parcel.h"

using namespace inkboard;
using namespace inkboard::testing;
namespace fs = std::filesystem;

namespace {

// One archive member to write: its name is stored as given, its content is the file's bytes, or
// the link target when type is S_IFLNK.
struct Entry {
    std::string name;
    std::string content;
    mode_t type = 0;  // S_IFLNK, S_IFCHR...; 0 leaves the attributes alone
};

// Writes a fresh archive at path, truncating any earlier one, so a test can rebuild the same file
// once per case. Names ending in '/' become directory entries.
void makeZip(const std::string& path, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(zip);
    for (const Entry& e : entries) {
        // The buffer is not copied or freed by libzip here, so each entry's content must stay
        // alive until zip_close. It does, because entries is held by the caller for the whole
        // call.
        zip_source_t* source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        // ZIP_FL_ENC_RAW stores the name bytes without conversion, so names like "..\\evil" or
        // "/tmp/evil" reach the archive exactly as the case lists them.
        const zip_int64_t index = e.name.back() == '/' ? zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_RAW)
                                                       : zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << e.name;
        // zip_dir_add takes no source, so the buffer made for a directory entry is freed here. A
        // file entry's source is taken over by zip_file_add.
        if (e.name.back() == '/') zip_source_free(source);
        // The Unix mode goes into the upper 16 bits of the external attributes, with all
        // permission bits added to the file type. Entries with type 0 keep libzip's default
        // attributes.
        if (e.type)
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(e.type | 0777) << 16);
    }
    // Nothing is written to disk until zip_close, so a failure here means the archive file does
    // not exist for the test.
    ASSERT_EQ(zip_close(zip), 0);
}

// Sorted full paths of everything under folder. The error_code overload yields an empty list for a
// folder that does not exist, so "nothing was written" and "Load was never made" both compare
// equal to an empty vector.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(folder, error)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The smallest page file the tests use: one root with one empty page, which opens as one page.
const std::string kPageFile = "<TarnPainter><page /></TarnPainter>";

// Every test builds its archive at work/board.wbd. openBoard is expected to extract into
// work/Load, which the tests list afterwards.
struct ParcelFixture : ::testing::Test {
    bool open(std::vector<std::unique_ptr<Page>>& pages)
    {
        // openBoard takes a wide path, so the archive name is converted first. pages is filled
        // only when it returns true.
        return openBoard(bedrock::str2wstr(archive), work.str(), &canvas, pages);
    }
    TempFolder work;
    FakeCanvas canvas;
    CodecScope codec;
    // Members are initialised in declaration order, so work exists before archive is built from
    // it. Moving archive above work would read an unconstructed folder.
    std::string archive = work / "board.wbd";
};

TEST_F(ParcelFixture, RefusesTheWholeArchiveForOneEntryThatCouldWriteElsewhere)
{
    struct Case {
        const char* what;
        Entry bad;
    };
    const Case cases[] = {
        {"absolute", {"/tmp/evil", "x"}},
        {"parent", {"../evil", "x"}},
        {"parent inside", {"sub/../../evil", "x"}},
        {"back slash", {"..\\evil", "x"}},
        {"link", {"evil", "/etc/passwd", S_IFLNK}},
        {"device", {"evil", "", S_IFCHR}},
        {"fifo", {"evil", "", S_IFIFO}},
    };
    // Each case rewrites the same archive, truncating the last one, and checks that nothing from
    // the earlier good entries was left in Load.
    for (const Case& c : cases) {
        // The good entries come first: nothing of them may stay either.
        makeZip(archive, {{"painter.xml", kPageFile}, {"a.png", "PIC 1 1"}, c.bad});
        std::vector<std::unique_ptr<Page>> pages;
        EXPECT_FALSE(open(pages)) << c.what;
        EXPECT_TRUE(pages.empty()) << c.what;
        EXPECT_EQ(listing(work / "Load"), std::vector<std::string>{}) << c.what;
        // symlink_status looks at the link itself. Plain exists would follow a link to /etc/passwd
        // and report the target instead.
        EXPECT_FALSE(fs::exists(fs::symlink_status(work / "evil"))) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/evil")) << c.what;
    }
}

TEST_F(ParcelFixture, ExtractsOnlyPlainTopLevelFiles)
{
    // The directory, the nested page file and the "./x" entry are skipped rather than refused, so
    // the board still opens with its single top-level page.
    makeZip(archive, {{"painter.xml", kPageFile}, {"sub/", ""}, {"sub/painter.xml", "nested"}, {"./x", "y"}});
    std::vector<std::unique_ptr<Page>> pages;
    EXPECT_TRUE(open(pages));
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(listing(work / "Load"), std::vector<std::string>{work / "Load/painter.xml"});
}

TEST_F(ParcelFixture, ExtractsNothingThroughALinkAlreadyInTheFolder)
{
    fs::create_directories(work / "dest");
    // The link's target does not exist yet, so extraction that followed the link would create
    // outside.txt. Its absence afterwards shows unzip stopped at the existing link.
    fs::create_symlink(work / "outside.txt", work / "dest/a.png");
    makeZip(archive, {{"a.png", "PIC 1 1"}});
    EXPECT_FALSE(parcel::unzip(archive, work / "dest"));
    EXPECT_FALSE(fs::exists(work / "outside.txt"));
}

TEST_F(ParcelFixture, RefusesMoreEntriesOrBytesThanItsLimits)
{
    // Three entries of 5 bytes each: 3 entries and 15 bytes in total, exactly the first case's
    // limits.
    makeZip(archive, {{"a", "12345"}, {"b", "12345"}, {"c", "12345"}});
    struct Case {
        parcel::UnzipLimits limits;
        bool ok;
    };
    // The limits are inclusive. {3, 15} extracts everything, while one entry fewer allowed or one
    // byte fewer allowed refuses the archive and writes none of the three files.
    for (Case c : {Case{{3, 15}, true}, Case{{2, 15}, false}, Case{{3, 14}, false}}) {
        // Each case extracts into its own folder, named after its limits, for example dest2-15, so
        // a refused case cannot see files from an accepted one.
        const std::string dest = work / ("dest" + std::to_string(c.limits.maxEntries) + "-" +
                                         std::to_string(c.limits.maxBytes));
        fs::create_directories(dest);
        EXPECT_EQ(parcel::unzip(archive, dest, c.limits), c.ok) << c.limits.maxEntries << " " << c.limits.maxBytes;
        EXPECT_EQ(listing(dest).size(), c.ok ? 3u : 0u);
    }
    // Not an archive at all.
    writeAll(work / "plain.wbd", "not a zip");
    // dest3-15 already holds the three files from the accepted case, so only the false return is
    // checked for a file that is not a zip.
    EXPECT_FALSE(parcel::unzip(work / "plain.wbd", work / "dest3-15"));
}

TEST_F(ParcelFixture, RefusesAPageFileNestedDeeperThanItsThreeLevels)
{
    std::string deep;
    // 200000 nested opens, 600000 characters, far past the three levels the page file may use.
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    struct Case {
        const char* what;
        std::string text;
        bool opens;
    };
    // Only open elements count toward the depth: an empty <b /> adds none, and brackets inside a
    // quoted attribute are not elements. Comments, declarations and unclosed text are refused
    // outright.
    const Case cases[] = {
        {"our three levels", "<TarnPainter><page><item type=\"text\">x</item></page></TarnPainter>", true},
        {"a fourth level", "<TarnPainter><page><item><b /></item></page></TarnPainter>", true},  // empty: no depth
        {"a fourth open level", "<TarnPainter><page><item><b></b></item></page></TarnPainter>", false},
        {"deep enough to crash", deep, false},
        {"quoted brackets", "<TarnPainter><page><item a='<b><c>' type=\"text\">x</item></page></TarnPainter>", true},
        {"a comment", "<TarnPainter><!-- <a><b><c><d> --></TarnPainter>", false},
        {"a declaration", "<?xml version=\"1.0\"?><TarnPainter />", false},
        {"not xml", "<TarnPainter><page>", false},
    };
    for (const Case& c : cases) {
        makeZip(archive, {{"painter.xml", c.text}});
        std::vector<std::unique_ptr<Page>> pages;
        EXPECT_EQ(open(pages), c.opens) << c.what;
    }
}

TEST_F(ParcelFixture, SkipsPictureNamesThatAreNoPlainFileName)
{
    writeAll(work / "x.png", "PIC 5 5");  // beside the Load folder
    // Both pictures sit one level above Load, where a name that climbs out of the folder would
    // find them.
    writeAll(work / "Load/../y.png", "PIC 5 5");
    const std::string text =
        "<TarnPainter><page>"
        "<item type=\"image\">../x.png</item>"
        "<item type=\"image\">/tmp/x.png</item>"
        "<item type=\"image\">..</item>"
        "<item type=\"image\">sub\\x.png</item>"
        "<item type=\"image\" width=\"5\" height=\"5\">ok.png</item>"
        "</page></TarnPainter>";
    makeZip(archive, {{"painter.xml", text}, {"ok.png", "PIC 5 5"}});
    std::vector<std::unique_ptr<Page>> pages;
    ASSERT_TRUE(open(pages));
    // Of the five image items, only the plain name that exists in the archive becomes an item. The
    // other four are skipped without failing the open.
    EXPECT_EQ(pages.at(0)->items().size(), 1u);
}

}  // namespace
