// Machine and user facts: addresses, language ids, folders.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "platform/Process.h"
#include "platform/System.h"

namespace {

TEST(System, LocalAddressesListTheAdapterAddressButNotTheLoopbackOne) {
    if (!std::getenv("CASTORA_IN_TESTENV")) GTEST_SKIP() << "needs the test network namespace";
    auto ips = plat::getLocalIpList();
    EXPECT_NE(std::find(ips.begin(), ips.end(), "127.0.0.2"), ips.end());
    EXPECT_EQ(std::find(ips.begin(), ips.end(), "127.0.0.1"), ips.end());
    EXPECT_EQ(std::find(ips.begin(), ips.end(), "0.0.0.0"), ips.end());
    EXPECT_EQ(plat::getLocalIpAddresses().size(), ips.size());
}

TEST(System, OnlyAdaptersWithALinkListTheirAddresses) {
    if (!std::getenv("CASTORA_IN_TESTENV")) GTEST_SKIP() << "needs the test network namespace";
    // Adapters made in a namespace of this test process alone: no other test sees them.
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no private network namespace";
    // Runs the ip tool through Process. It counts as success only if ip ends within the limit with
    // exit code 0.
    auto ip = [](std::vector<std::string> args) {
        auto p = plat::Process::start({"ip", std::move(args)});
        return p && p->wait(10000) && p->exitCode() == 0;
    };
    struct Case {
        const char* adapter;
        const char* peer;
        const char* address;
        bool peerUp;  // a virtual cable has a link only when both of its ends are up
        bool listed;
    };
    // lnk0's peer is brought up, so it has a link and is listed. cut1 stays down, so cut0 has no
    // link and its address must be omitted.
    const Case cases[] = {
        {"lnk0", "lnk1", "10.78.0.1", true, true},
        {"cut0", "cut1", "10.77.0.1", false, false},
    };
    for (const Case& c : cases) {
        // Skipped where virtual cable pairs cannot be made.
        if (!ip({"link", "add", c.adapter, "type", "veth", "peer", "name", c.peer}))
            GTEST_SKIP() << "no virtual adapters here";
        ASSERT_TRUE(ip({"addr", "add", std::string(c.address) + "/24", "dev", c.adapter}));
        ASSERT_TRUE(ip({"link", "set", c.adapter, "up"}));
        if (c.peerUp) ASSERT_TRUE(ip({"link", "set", c.peer, "up"}));
    }
    // The kernel reports the link a moment after both ends are up.
    ASSERT_TRUE(testsupport::eventually([] {
        auto ips = plat::getLocalIpList();
        return std::find(ips.begin(), ips.end(), "10.78.0.1") != ips.end();
    }));
    const auto ips = plat::getLocalIpList();
    for (const Case& c : cases)
        EXPECT_EQ(std::find(ips.begin(), ips.end(), c.address) != ips.end(), c.listed) << c.adapter;
}

TEST(System, LanguageIdsFollowTheLocale) {
    // Codeset and @modifier suffixes are ignored. A bare language maps like its main region.
    // Unknown regions, C, POSIX, empty and unknown locales fall back to one default id.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "2052"}, {"zh_TW.UTF-8", "1028"}, {"zh-HK", "3076"}, {"zh", "2052"},
        {"en_US.UTF-8", "1033"}, {"en_GB.UTF-8@euro", "2057"}, {"en_NZ", "1033"}, {"ja_JP.eucJP", "1041"},
        {"C", "1033"}, {"POSIX", "1033"}, {"", "1033"}, {"xx_YY", "1033"},
    };
    for (auto [locale, id] : cases) EXPECT_EQ(plat::languageIdFor(locale), id) << locale;
}

TEST(System, DocumentsFolderComesFromTheUserDirsFile) {
    testsupport::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    std::filesystem::create_directories(home / ".config");
    // With no user-dirs.dirs file, the folder is Documents under HOME.
    EXPECT_EQ(plat::documentsDir(), home / "Documents");

    // $HOME is expanded and absolute paths are taken as given. A value that is HOME itself, or a
    // relative one, falls back to HOME/Documents.
    const std::pair<std::string, std::string> cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"", home / "文档"},
        {"# comment\nXDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative\"", home / "Documents"},
    };
    for (const auto& [file, expected] : cases) {
        // The file is rewritten for each case, so each check sees a single entry.
        std::ofstream(home / ".config/user-dirs.dirs") << file << "\n";
        EXPECT_EQ(plat::documentsDir(), expected) << file;
    }
}

TEST(System, PrivateFoldersRefuseLinksAndTightenModes) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "real");
    // The mode is loosened first, so the tightening to 0700 can be seen.
    chmod((dir / "real").c_str(), 0755);
    EXPECT_TRUE(plat::ensurePrivateDir(dir / "real"));
    struct stat st {};
    stat((dir / "real").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // The link is refused even though its target is a real folder.
    EXPECT_FALSE(plat::ensurePrivateDir(dir / "link"));
    // A missing folder is created.
    EXPECT_TRUE(plat::ensurePrivateDir(dir / "new"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
}

TEST(System, ProgramFactsComeFromTheRunningExecutable) {
    // The name of the test executable itself.
    EXPECT_EQ(plat::programBaseName(), "platform_core_test");
    EXPECT_EQ(plat::programDir() + "/platform_core_test", plat::programPath());
    EXPECT_FALSE(plat::computerName().empty());
    EXPECT_EQ(plat::displayDpiX(), 96);  // no GUI application in this test
}

}  // namespace
