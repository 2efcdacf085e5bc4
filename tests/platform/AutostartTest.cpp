// Start-at-login entries: what the file says for a program folder full of
// characters the Desktop Entry rules treat specially, that the desktop's own
// validator accepts it, and that a failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/Autostart.h"

namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
    std::string entryFile() const { return config / "autostart/Pellamar.desktop"; }
    std::vector<std::string> folderContent() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(config / "autostart", ec))
            names.push_back(e.path().filename().string());
        return names;
    }

    testsupport::TempDir config;
};

// desktop-file-validate's verdict and what it said.
int validate(const std::string& file, std::string* output)
{
    const std::string command = "desktop-file-validate '" + file + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output->append(buffer, n);
    return ::pclose(pipe);
}

TEST(DesktopExecValue, QuotesAndEscapesByTheDesktopEntryRules)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string exec;
    } cases[] = {
        {"/opt/castora/Warden", {"-start"}, R"("/opt/castora/Warden" -start)"},
        // Inside quotes '"', '`', '$' and '\' take a backslash; '%' is doubled
        // everywhere; then every backslash is doubled for the file's string rules.
        {R"(/a b/q"d$e`f%g\h/Warden)", {"-start"}, R"("/a b/q\\"d\\$e\\`f%%g\\\\h/Warden" -start)"},
        {"/w/Warden", {"two words", "", "100%"}, R"("/w/Warden" "two words" "" 100%%)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::desktopExecValue(c.program, c.args), c.exec) << c.program;
}

TEST_F(AutostartTest, EntryForAnAwkwardProgramFolderIsValidAndReadsBack)
{
    const std::string folder = config / R"(pro gram"q$d%p\b)";
    fs::create_directories(folder);
    ASSERT_TRUE(plat::writeAutostart({"Pellamar", "Castora 3", folder + "/Warden", {"-start"}}));

    EXPECT_EQ(testsupport::readFile(entryFile()),
              "[Desktop Entry]\nType=Application\nName=Castora 3\nExec=\"" + config.path() +
                  R"(/pro gram\\"q\\$d%%p\\\\b/Warden" -start)" + "\n");
    std::string said;
    EXPECT_EQ(validate(entryFile(), &said), 0) << said;
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
    // Only the entry: the temporary file was renamed, not copied.
    EXPECT_EQ(folderContent(), std::vector<std::string>{"Pellamar.desktop"});
    EXPECT_EQ(fs::status(entryFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    EXPECT_TRUE(plat::removeAutostart("Pellamar"));
    EXPECT_FALSE(fs::exists(entryFile()));
    EXPECT_TRUE(plat::removeAutostart("Pellamar"));  // nothing there is not a failure
}

TEST_F(AutostartTest, ALineBreakOrAnUnwritableFolderWritesNothing)
{
    EXPECT_FALSE(plat::writeAutostart({"Pellamar", "Castora", config / "a\nb/Warden", {"-start"}}));
    EXPECT_FALSE(plat::writeAutostart({"Pellamar", "Castora\r\nExec=/bin/false", "/w/Warden", {"-start"}}));
    EXPECT_FALSE(fs::exists(entryFile()));
    EXPECT_FALSE(plat::writeAutostart({"../Pellamar", "Castora", "/w/Warden", {}}));

    // A file where the folder should be: the tests run as root, who may write
    // into any folder, but not into a file.
    std::ofstream(config / "autostart") << "not a folder";
    EXPECT_FALSE(plat::writeAutostart({"Pellamar", "Castora", "/w/Warden", {"-start"}}));
    EXPECT_EQ(testsupport::readFile(config / "autostart"), "not a folder");
}

}  // namespace
