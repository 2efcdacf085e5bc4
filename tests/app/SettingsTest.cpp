// The settings catalogue's defaults, the product information file and the
// document folder.
#include "net/AppContext.h"
#include "net/ProductInfo.h"
#include "net/Settings.h"
#include "TestHome.h"
#include "platform/Profile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace castora3;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh TestHome and sets the profile's root before any setting is read; TearDown
// deletes the home, so nothing one test writes is read by the next.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.apply();
        plat::profile().setRoot("Vantorel", "settings_test");
    }
    void TearDown() override { fs::remove_all(home.root); }
    TestHome home{"settings-test"};
};

}  // namespace

TEST_F(SettingsTest, EveryKeyReadsItsDefaultWhenNothingIsStored)
{
    // Each row ties a key constant to the section and name it must carry and to what readInt
    // returns when nothing is stored.
    struct IntCase { settings::IntKey key; const char* section; const char* name; int def; };
    const IntCase ints[] = {
        {settings::kDbgOn, "DBG", "on", 0},
        {settings::kDbgFile, "DBG", "file", 0},
        {settings::kMainWnd, "SET", "MAINWND", 0},
        {settings::kSimplePhoto, "SET", "SIMPLEPHOTO", 0},
        {settings::kShowCursor, "SET", "SHOW_CURSOR", 0},
        {settings::kCursor, "SET", "CURSOR", 9},
        {settings::kFrameRate, "SET", "FRAME_RATE", 5},
        {settings::kQuality, "SET", "QUALITY", 0},
        {settings::kRecordFrameRate, "SET", "RECORD_FRAME_RATE", 10},
        {settings::kRecordQuality, "SET", "RECORD_QUALITY", 1},
        {settings::kLastClearTemp, "SET", "lastClearTemp", 0},
        {settings::kBrushSize, "SET", "BRUSH_SIZE", 5},
        {settings::kPainterBk, "SET", "PAINTER_BK", 0x43452D},
        {settings::kAutoHide, "SET", "AUTO_HIDE", 0},
        {settings::kAutoRun, "SET", "AUTO_RUN", 0},
        {settings::kCameraWidth, "SET", "CAMERAWIDTH", 400},
        {settings::kCameraHeight, "SET", "CAMERAHEIGHT", 300},
        {settings::kCameraX, "SET", "CAMERAX", 10000},
        {settings::kCameraY, "SET", "CAMERAY", 10000},
    };
    for (const IntCase& c : ints) {
        EXPECT_STREQ(c.key.section, c.section) << c.name;
        EXPECT_STREQ(c.key.key, c.name);
        EXPECT_EQ(settings::readInt(c.key), c.def) << c.name;
    }
    // A plain constant with no stored key, so only its value is checked.
    EXPECT_EQ(settings::kBrushSizePageDefault, 8);

    struct TextCase { settings::TextKey key; const char* section; const char* name; std::string def; };
    const TextCase texts[] = {
        {settings::kBindIp, "NET", "bindIp", "0.0.0.0"},
        {settings::kFtpUser, "NET", "ftpUser", "ftpd"},
        {settings::kFtpPassword, "NET", "ftpPassword", "brakimol"},
        {settings::kSrvName, "SET", "srvName", ""},
        {settings::kDocDir, "SET", "DOC_DIR", ""},
        {settings::kCursorPath, "SET", "CURSOR_PATH", ""},
        {settings::kWatermark, "SET", "WATERMARK", ""},
        {settings::kLastFile, "SET", "lastfile", ""},
    };
    for (const TextCase& c : texts) {
        EXPECT_STREQ(c.key.section, c.section) << c.name;
        EXPECT_STREQ(c.key.key, c.name);
        EXPECT_EQ(settings::readText(c.key), c.def) << c.name;
    }

    // A stored value wins over the default, and a written text reads back.
    ASSERT_TRUE(settings::writeInt(settings::kCursor, 3));
    // Non-ASCII text must come back unchanged from a write and a read.
    ASSERT_TRUE(settings::writeText(settings::kSrvName, "教室 PC"));
    // 3 rather than the default 9 shows the stored value is read instead of the default.
    EXPECT_EQ(settings::readInt(settings::kCursor), 3);
    EXPECT_EQ(settings::readText(settings::kSrvName), "教室 PC");
}

TEST_F(SettingsTest, DocDirDefaultsAndIsCreatedAtEveryCall)
{
    appContext().productTag = "Pellamar";
    // The default folder is the documents folder joined with productTag.
    const fs::path fallback = home.documents() / "Pellamar";

    // Missing, then stored empty (treated as unset): the default folder.
    EXPECT_EQ(getDocDir(), fallback.string());
    ASSERT_TRUE(settings::writeText(settings::kDocDir, ""));
    EXPECT_EQ(getDocDir(), fallback.string());
    // Text of only spaces counts as unset as well, like the empty text above.
    ASSERT_TRUE(settings::writeText(settings::kDocDir, "  "));
    EXPECT_EQ(getDocDir(), fallback.string());

    // Another folder: returned as stored, and the default is (re)made all the same.
    const fs::path other = home.root / "Class";
    ASSERT_TRUE(settings::writeText(settings::kDocDir, other.string()));
    // Deleting the default first means its presence after the call shows getDocDir made it, even
    // though it returned another folder.
    fs::remove_all(fallback);
    EXPECT_EQ(getDocDir(), other.string());
    EXPECT_TRUE(fs::is_directory(fallback));

    // An empty argument gives the same folder as productTag does here; a non-empty one is used as
    // the folder name.
    EXPECT_EQ(defaultDocDir(""), (home.documents() / "Pellamar").string());
    EXPECT_EQ(defaultDocDir("Other"), (home.documents() / "Other").string());
}

TEST(ProductInfo, ReadsTheInfoSectionOnly)
{
    const fs::path file = fs::temp_directory_path() / ("lm-" + std::to_string(getpid()) + ".pd");
    // The file opens with a UTF-8 byte order mark and a comment line, and its [other] section
    // holds a tag that must not be read, since only [info] counts.
    std::ofstream(file) << "\xEF\xBB\xBF; comment\n[other]\ntag=Wrong\n[info]\n"
                        << "tag =  \nproduct=Lumora（Quilbet）\nweb=https://example.org/a=b\n"
                        << "comment=" << std::string(3000, 'x') << "\n";
    // The key still matches with a space before '=', and a value of spaces alone reads as empty.
    EXPECT_EQ(readProductInfoFrom(file.string(), "tag"), "");  // empty: caller falls back
    EXPECT_EQ(readProductInfoFrom(file.string(), "product"), "Lumora（Quilbet）");
    // Only the first '=' splits key from value; later ones stay in the value.
    EXPECT_EQ(readProductInfoFrom(file.string(), "web"), "https://example.org/a=b");
    // A 3000-character value comes back cut to 2047 characters.
    EXPECT_EQ(readProductInfoFrom(file.string(), "comment").size(), 2047u);
    EXPECT_EQ(readProductInfoFrom(file.string(), "help"), "");
    // A file that cannot be opened gives empty text, as a missing key does.
    EXPECT_EQ(readProductInfoFrom("/nonexistent/lm.pd", "tag"), "");
    fs::remove(file);

    // The name with full-width parentheses becomes "Lumora+"; ASCII parentheses are left as they
    // are, and empty stays empty.
    EXPECT_EQ(normaliseProductName("Lumora（Quilbet）"), "Lumora+");
    EXPECT_EQ(normaliseProductName("Lumora(Quilbet)"), "Lumora(Quilbet)");
    EXPECT_EQ(normaliseProductName(""), "");
}
