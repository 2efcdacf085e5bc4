// The settings profile file: values, file safety, and readers elsewhere
// (another Profile object, another process) seeing the latest write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "platform/Process.h"
#include "platform/Profile.h"

namespace {

// Each test points XDG_CONFIG_HOME at its own temporary folder, so the profile file lands at
// config/Vantorel/Castora3.ini. The later filePath check confirms that path.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setenv runs before setRoot, and the file path checked later lies under this folder.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        prof.setRoot("Vantorel", "Castora3");
    }
    std::string iniPath() const { return config / "Vantorel/Castora3.ini"; }

    testsupport::TempDir config;
    plat::Profile prof;
};

TEST_F(ProfileTest, MissingOrMalformedValuesReadAsTheDefault) {
    // Nothing has been written yet, so both reads fall back to their defaults.
    EXPECT_EQ(prof.getInt("SET", "CURSOR", 9), 9);
    EXPECT_EQ(prof.getString("NET", "bindIp", "0.0.0.0"), "0.0.0.0");
    // None of these is a whole int. The cases are empty, trailing letters, no digits, above
    // INT_MAX (2147483647) and a leading space. Each must give the default 5, not a partial parse
    // such as 12 or a clipped number.
    for (const char* text : {"", "12abc", "abc", "99999999999", " 5"}) {
        ASSERT_TRUE(prof.writeString("SET", "FRAME_RATE", text));
        EXPECT_EQ(prof.getInt("SET", "FRAME_RATE", 5), 5) << "text '" << text << "'";
    }
}

TEST_F(ProfileTest, ValuesRoundTripThroughTheFile) {
    const int ints[] = {0, -1, 4408621, INT_MIN, INT_MAX};
    for (int v : ints) {
        ASSERT_TRUE(prof.writeInt("SET", "PAINTER_BK", v));
        // A fresh Profile on the file path has only the disk to read from, so this proves the
        // value went through the file and not just prof's memory.
        EXPECT_EQ(plat::Profile(iniPath()).getInt("SET", "PAINTER_BK", 7), v);
    }
    // These texts carry newlines, backslashes, separators, a section-like line and padding, all of
    // which a line-based file could break or trim. The empty string must read back as empty, not
    // as the default.
    const std::string texts[] = {
        "教室电脑", "C:\\path\\with\\backslashes\\", "line one\nline two\r\n", "a=b;c", "  padded  ",
        "[SET]", "\\n is not a newline", "",
    };
    for (const auto& t : texts) {
        ASSERT_TRUE(prof.writeString("SET", "srvName", t));
        EXPECT_EQ(plat::Profile(iniPath()).getString("SET", "srvName", "default"), t);
    }
    // Like the registry it stands in for, names ignore case.
    EXPECT_EQ(prof.getString("set", "SRVNAME", "x"), "");
}

TEST_F(ProfileTest, RefusesNamesThatWouldBreakTheFile) {
    // Names with '=', a newline, a leading ';', a ']' in the section, or an empty section are
    // refused. The plain name that follows is accepted.
    EXPECT_FALSE(prof.writeInt("SET", "a=b", 1));
    EXPECT_FALSE(prof.writeInt("SET", "two\nlines", 1));
    EXPECT_FALSE(prof.writeInt("SET", ";k", 1));
    EXPECT_FALSE(prof.writeInt("S]ET", "k", 1));
    EXPECT_FALSE(prof.writeInt("", "k", 1));
    EXPECT_TRUE(prof.writeInt("SET", "k", 1));
    EXPECT_EQ(prof.getInt("SET", "k", 0), 1);
}

TEST_F(ProfileTest, FileIsPrivateAndReplacedWholeWithoutLeftovers) {
    ASSERT_TRUE(prof.writeString("NET", "ftpPass", "first"));
    EXPECT_EQ(prof.filePath(), iniPath());
    struct stat before {};
    ASSERT_EQ(stat(iniPath().c_str(), &before), 0);
    // Owner read and write only, as befits a file holding a password value.
    EXPECT_EQ(before.st_mode & 0777, 0600u);

    // A reader that opened the old file keeps reading it whole.
    std::ifstream oldReader(iniPath());
    ASSERT_TRUE(prof.writeString("NET", "ftpPass", "second"));
    std::stringstream old;
    old << oldReader.rdbuf();
    // The open reader still sees the first value. The second write therefore made a new file and
    // moved it into place rather than rewriting the old one.
    EXPECT_NE(old.str().find("ftpPass=first"), std::string::npos);

    struct stat after {};
    ASSERT_EQ(stat(iniPath().c_str(), &after), 0);
    // A different inode confirms the file was replaced, not edited.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(config / "Vantorel")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    // Only the file and its .lock remain, so no temporary file was left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"Castora3.ini", "Castora3.ini.lock"}));
}

TEST_F(ProfileTest, AFailedWriteLeavesNoPhantomValue) {
    // A folder where the profile file should be: the replace cannot happen.
    std::filesystem::create_directories(iniPath());
    EXPECT_FALSE(prof.writeString("SET", "DOC_DIR", "/srv/class"));
    // The failed write must not leave the value in prof's memory either.
    EXPECT_EQ(prof.getString("SET", "DOC_DIR", "default"), "default");
}

TEST_F(ProfileTest, AnotherReaderSeesEveryLatestWrite) {
    // The reader is created before any write, so it must notice each change as it happens.
    plat::Profile reader(iniPath());
    // Writes follow each other faster than the file clock ticks.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(prof.writeInt("SET", "MAINWND", i));
        // The assert sits in each iteration, so the test stops at the first write the reader
        // missed.
        ASSERT_EQ(reader.getInt("SET", "MAINWND", -1), i);
    }
}

TEST_F(ProfileTest, AnotherProcessReadsTheValueJustWritten) {
    for (int value : {123456, 654321}) {
        ASSERT_TRUE(prof.writeInt("SET", "MAINWND", value));
        std::string out = config / "probe.out";
        // The key path is folder/program/section. The child finds the same file only through the
        // XDG_CONFIG_HOME set in SetUp.
        auto p = plat::Process::start({PLATFORM_PROBE, {"readprofile", out, "Vantorel/Castora3/SET", "MAINWND"}});
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->wait());
        EXPECT_EQ(testsupport::readLines(out), std::vector<std::string>{std::to_string(value)});
    }
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    // Two objects on one file behave like two processes: each must merge the
    // other's writes rather than overwrite them.
    plat::Profile other(iniPath());
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        // Odd t uses other and even t uses prof, so three threads share each object.
        plat::Profile& p = t % 2 ? other : prof;
        writers.emplace_back([&p, t] {
            // Every thread writes its own 20 keys, 120 in all. Each value is t*100+i, so t=3, i=7
            // writes 307 under k3_7.
            for (int i = 0; i < 20; ++i) p.writeInt("SET", "k" + std::to_string(t) + "_" + std::to_string(i), t * 100 + i);
        });
    }
    for (auto& w : writers) w.join();
    plat::Profile check(iniPath());
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(check.getInt("SET", "k" + std::to_string(t) + "_" + std::to_string(i), -1), t * 100 + i);
}

TEST_F(ProfileTest, KeyPathsNameTheProgramsFileAndNothingOutsideTheConfigFolder) {
    ASSERT_TRUE(prof.writeInt("SET", "MAINWND", 77));
    // The key path accepts both slash and backslash separators.
    EXPECT_EQ(plat::readProfileInt("Vantorel/Castora3/SET", "MAINWND"), 77);
    EXPECT_EQ(plat::readProfileInt("Vantorel\\Castora3\\SET", "MAINWND"), 77);
    // A parent step, an empty segment, a missing first part and an empty path all give no file.
    for (const char* bad : {"../Vantorel/Castora3/SET", "Vantorel//Castora3/SET", "Castora3/SET", ""})
        EXPECT_EQ(plat::profileFileForKeyPath(bad), "") << bad;
    // The key path is well formed but no such file exists, so the read gives 0.
    EXPECT_EQ(plat::readProfileInt("Vantorel/Other/SET", "MAINWND"), 0);
}

}  // namespace
