// The sibling servers started for real, as the program starts them: Warden
// configures them for a document folder, filedockd is installed and started
// as a service, the nginx launcher starts the web server; a file put in
// "Recv" is then fetched over HTTP and over FTP with the configured account,
// and sc and Warden -kill end them again.
#include "FtpServerConfig.h"
#include "NginxControl.h"
#include "ServiceRegistry.h"
#include "SiblingPaths.h"

#include "platform/Process.h"
#include "platform/Profile.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kBin = CASTORA_BIN_DIR;

// Runs a sibling program and waits for it; its exit code, -1 when it did not start.
int run(const std::string& program, const std::vector<std::string>& args, const std::string& folder = {})
{
    plat::ProcessOptions options;
    options.program = program;
    options.args = args;
    options.workDir = folder;
    options.hidden = true;
    auto process = plat::Process::start(options);
    if (!process || !process->wait(60000)) {
        return -1;
    }
    return process->exitCode();
}

// A port nobody listens on right now (the tests may run side by side).
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The body fetched from url, or the curl error code as text after "error ".
std::string fetch(const std::string& url, const std::string& user = {}, const std::string& password = {})
{
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (!user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? body : "error " + std::to_string(rc);
}

// The data port the FTP server announced for a download (EPSV's "229 ...
// (|||port|)" or PASV's "227 ... (h1,h2,h3,h4,p1,p2)"), 0 when none; the
// body fetched goes to body.
int ftpDataPort(const std::string& url, bool extended, std::string& body)
{
    CURL* curl = curl_easy_init();
    std::string replies;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, "ftpd");
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "brakimol");
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, extended ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect);  // FTP: the server's replies
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &replies);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        return 0;
    }
    const std::string code = extended ? "229 " : "227 ";
    const auto reply = replies.find(code);
    const auto open = replies.find('(', reply);
    if (reply == std::string::npos || open == std::string::npos) {
        return 0;
    }
    if (extended) {
        return std::atoi(replies.c_str() + open + 4);  // after "(|||"
    }
    int h[4], p[2];
    if (std::sscanf(replies.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6) {
        return 0;
    }
    return p[0] * 256 + p[1];
}

class SiblingServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/siblings-test.XXXXXX";
        root_ = ::mkdtemp(pattern);
        // Every sibling started from here shares this state and settings folder.
        ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        docDir_ = root_ + "/文档 and space";
        fs::create_directories(docDir_ + "/Recv");
        std::ofstream(docDir_ + "/Recv/lesson 1.txt") << "slides for today\n";
        httpPort_ = freePort();
        ftpPort_ = freePort();
    }

    void TearDown() override
    {
        run(kBin + "/ftpd/filedockd", {"-stop"}, kBin + "/ftpd");
        run(kBin + "/httpd/nginx", {"-s", "quit"}, kBin + "/httpd");
        fs::remove_all(root_);
    }

    void writeAccount(const std::string& user, const std::string& password)
    {
        plat::Profile profile;
        profile.setRoot("Vantorel", "Castora3");
        ASSERT_TRUE(profile.writeString("NET", "ftpUser", user));
        ASSERT_TRUE(profile.writeString("NET", "ftpPassword", password));
    }

    // The start-up of the program: configure, install and start the FTP
    // service, start the web server.
    void startServers()
    {
        ASSERT_EQ(run(kBin + "/Warden", {"-cfg", docDir_, std::to_string(httpPort_), std::to_string(ftpPort_)}, kBin), 0);
        ASSERT_EQ(run(kBin + "/ftpd/filedockd", {"-install"}, kBin + "/ftpd"), 0);
        ASSERT_EQ(run(kBin + "/ftpd/filedockd", {"-start"}, kBin + "/ftpd"), 0);
        ASSERT_EQ(run(kBin + "/httpd/nginx", {}, kBin + "/httpd"), 0);
    }

    std::string httpUrl(const std::string& path) const
    {
        return "http://127.0.0.2:" + std::to_string(httpPort_) + path;
    }
    std::string ftpUrl(const std::string& path) const
    {
        return "ftp://127.0.0.2:" + std::to_string(ftpPort_) + path;
    }

    std::string root_, docDir_;
    int httpPort_ = 0, ftpPort_ = 0;
};

TEST_F(SiblingServers, ReceivedFileIsServedOverHttpAndFtp)
{
    writeAccount("teacher", "pa ss;word\"1");
    startServers();

    EXPECT_EQ(fetch(httpUrl("/Recv/lesson%201.txt")), "slides for today\n");
    EXPECT_EQ(fetch(httpUrl("/Recv/missing.txt")), "error 22");  // 404
    // Slide images live in a dot folder, which must be served as well.
    fs::create_directories(docDir_ + "/.temp");
    std::ofstream(docDir_ + "/.temp/abc_000.png") << "png";
    EXPECT_EQ(fetch(httpUrl("/.temp/abc_000.png")), "png");
    EXPECT_EQ(fetch(ftpUrl("/Recv/lesson%201.txt"), "teacher", "pa ss;word\"1"), "slides for today\n");
    EXPECT_NE(fetch(ftpUrl("/Recv/lesson%201.txt"), "teacher", "wrong"), "slides for today\n");

    // The password is never in the server's arguments or environment, nor
    // written where the siblings keep their files.
    siblings::ServiceRecord record;
    ASSERT_TRUE(siblings::ServiceRegistry().query("filedockd", record));
    for (const char* part : {"cmdline", "environ"}) {
        std::ifstream in("/proc/" + std::to_string(record.process.pid) + "/" + part);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("pa ss;word"), std::string::npos) << part;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root_ + "/state")) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find("pa ss;word"), std::string::npos) << entry.path();
        }
    }

    // Shutdown as the program does it: the service stops, nginx quits.
    EXPECT_EQ(run(kBin + "/ftpd/filedockd", {"-stop"}, kBin + "/ftpd"), 0);
    EXPECT_EQ(run(kBin + "/httpd/nginx", {"-s", "quit"}, kBin + "/httpd"), 0);
    EXPECT_NE(fetch(httpUrl("/Recv/lesson%201.txt")), "slides for today\n");
    EXPECT_NE(fetch(ftpUrl("/Recv/lesson%201.txt"), "teacher", "pa ss;word\"1"), "slides for today\n");
}

// A firewall opens the passive data ports by number: every download, in
// either passive mode, comes through the fixed range.
TEST_F(SiblingServers, FtpDownloadsUseTheFixedPassivePorts)
{
    startServers();
    for (const bool extended : {true, false}) {
        for (int i = 0; i < 3; ++i) {
            std::string body;
            const int port = ftpDataPort(ftpUrl("/Recv/lesson%201.txt"), extended, body);
            EXPECT_EQ(body, "slides for today\n");
            EXPECT_GE(port, siblings::kFtpPassivePortFirst) << (extended ? "EPSV" : "PASV");
            EXPECT_LE(port, siblings::kFtpPassivePortLast) << (extended ? "EPSV" : "PASV");
        }
    }
}

TEST_F(SiblingServers, DefaultAccountAndWardenKill)
{
    startServers();
    EXPECT_EQ(fetch(ftpUrl("/Recv/lesson%201.txt"), "ftpd", "brakimol"), "slides for today\n");

    // A Warden of its own folder: the one in the build's program folder
    // would also end the companion another test runs from there.
    const std::string programDir = root_ + "/program";
    fs::create_directories(programDir);
    fs::copy_file(kBin + "/Warden", programDir + "/Warden");
    EXPECT_EQ(run(programDir + "/Warden", {"-kill"}, programDir), 0);
    EXPECT_FALSE(siblings::ServiceRegistry().isRunning("filedockd"));
    EXPECT_FALSE(siblings::NginxControl(siblings::httpdStateDir()).isRunning());
    EXPECT_NE(fetch(httpUrl("/Recv/lesson%201.txt")), "slides for today\n");
}

TEST_F(SiblingServers, ScStopsAndDeletesTheService)
{
    startServers();
    siblings::ServiceRecord record;
    ASSERT_TRUE(siblings::ServiceRegistry().query("filedockd", record));
    EXPECT_EQ(record.binPath, "\"" + kBin + "/ftpd/filedockd\"");
    EXPECT_TRUE(siblings::ServiceRegistry().isRunning("filedockd"));
    // Installing twice is refused, as the service manager does.
    EXPECT_NE(run(kBin + "/ftpd/filedockd", {"-install"}, kBin + "/ftpd"), 0);

    EXPECT_EQ(run(kBin + "/sc", {"stop", "filedockd"}), 0);
    EXPECT_FALSE(siblings::ServiceRegistry().isRunning("filedockd"));
    EXPECT_EQ(run(kBin + "/sc", {"delete", "filedockd"}), 0);
    EXPECT_FALSE(siblings::ServiceRegistry().query("filedockd", record));
    EXPECT_NE(run(kBin + "/sc", {"delete", "filedockd"}), 0);
    EXPECT_NE(run(kBin + "/ftpd/filedockd", {"-start"}, kBin + "/ftpd"), 0);
}

TEST_F(SiblingServers, WardenRefusesUnusableConfiguration)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-cfg", "relative/folder", "27272", "17171"},
        {"-cfg", root_ + "/missing", "27272", "17171"},
        {"-cfg", docDir_, "80x", "17171"},
        {"-cfg", docDir_, "27272", "70000"},
        {"-cfg", docDir_, "27272"},
        {"-cfg", docDir_ + "\" 1 2", "27272"},
        {"-unknown"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1 % args.size()]);
        EXPECT_NE(run(kBin + "/Warden", args, kBin), 0);
    }
    EXPECT_FALSE(fs::exists(siblings::httpdStateDir() + "/nginx.conf"));
    EXPECT_EQ(run(kBin + "/Warden", {"-fix-ppt"}, kBin), 0);
}

}  // namespace

namespace {

std::size_t countLines(const std::string& path)
{
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

// Warden and a program named Castora3 side by side in a folder of their own.
TEST(WardenProgramStarts, RunWaitsForTheRunningInstanceThenStartsTheProgram)
{
    char pattern[] = "/tmp/warden-run.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    fs::copy_file(kBin + "/Warden", dir + "/Warden");
    fs::copy_file(FAKE_PROGRAM, dir + "/Castora3");
    fs::permissions(dir + "/Warden", fs::perms::owner_all);
    fs::permissions(dir + "/Castora3", fs::perms::owner_all);

    plat::ProcessOptions running;
    running.program = dir + "/Castora3";
    running.args = {"hold"};
    running.workDir = dir;
    auto instance = plat::Process::start(running);
    ASSERT_TRUE(instance);
    while (countLines(dir + "/starts") < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    plat::ProcessOptions restart;
    restart.program = dir + "/Warden";
    restart.args = {"-run"};
    restart.workDir = dir;
    auto warden = plat::Process::start(restart);
    ASSERT_TRUE(warden);
    // While the old instance runs, Warden only waits.
    EXPECT_FALSE(warden->wait(500));
    EXPECT_EQ(countLines(dir + "/starts"), 1u);

    std::ofstream(dir + "/release") << "";
    EXPECT_TRUE(instance->wait(10000));
    EXPECT_TRUE(warden->wait(10000));
    EXPECT_EQ(warden->exitCode(), 0);
    for (int tries = 0; tries < 500 && countLines(dir + "/starts") < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(countLines(dir + "/starts"), 2u);

    EXPECT_EQ(run(dir + "/Warden", {"-start"}, dir), 0);
    for (int tries = 0; tries < 500 && countLines(dir + "/starts") < 3; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(countLines(dir + "/starts"), 3u);
    fs::remove_all(dir);
}

}  // namespace
