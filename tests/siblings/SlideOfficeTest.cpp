// The slide companion program against the real office under the test display,
// spoken to as the bridge speaks to it. The show is read back from the office
// itself through its scripting bridge (the show's controller), never from the
// screen. One office start serves the whole run, and the run ends the way the
// program ends the companion: SIGTERM in the middle of an image export, after
// which no office process, pipe or temporary folder may be left.
#include "LoopbackPeer.h"

#include "OwnProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kCompanionPort = 16161;
constexpr std::uint16_t kBridgePort = 16162;
// A first office start builds its profile; on a busy machine that takes a while.
constexpr int kOfficeWaitMs = 100000;
constexpr int kShowEndWaitMs = 20000;
const std::string kOffice = "/usr/lib/libreoffice/program/soffice";
const std::string kPython = "/usr/bin/python3";

// Three slides, written out as the office's flat presentation format.
const char* kPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>First</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Second</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="three"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Third</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body>
</office:document>
)";

// Runs a program to its end; its standard output, or nullopt when it failed.
std::optional<std::string> output(const std::string& program, const std::vector<std::string>& args)
{
    char pattern[] = "/tmp/slide-office-out.XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return std::nullopt;
    ::unlink(pattern);
    siblings::SpawnOptions options;
    options.newSession = false;
    options.stdoutFd = fd;
    const int pid = siblings::spawnProcess(program, args, options);
    int status = 0;
    const bool ok = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

std::string skipReason()
{
    if (::access(kOffice.c_str(), X_OK) != 0) return "LibreOffice is not installed";
    if (!output(kPython, {"-c", "import uno"})) return "python3-uno is not installed";
    if (!std::getenv("DISPLAY")) return "no X display (run inside scripts/test-env.sh)";
    if (::access("/usr/bin/xdotool", X_OK) != 0) return "xdotool is not installed";
    if (::access("/usr/bin/pdftoppm", X_OK) != 0) return "pdftoppm is not installed";
    return {};
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int parentOf(int pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    return parent;
}

std::string commandLine(int pid)
{
    std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Every process below root, found through the parent links.
std::vector<int> descendantsOf(int root)
{
    std::vector<int> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) all.push_back(std::stoi(name));
    }
    std::vector<int> found{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (int pid : all) {
            if (std::find(found.begin(), found.end(), pid) == found.end() &&
                std::find(found.begin(), found.end(), parentOf(pid)) != found.end()) {
                found.push_back(pid);
                grew = true;
            }
        }
    }
    found.erase(found.begin());
    return found;
}

class CompanionWithOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string reason = skipReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        char pattern[] = "/tmp/slide-office.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        fs::create_directories(tmp());
        fs::create_directories(dir_ + "/state");
        fs::create_directories(cache());
        presentation_ = dir_ + "/three.fodp";
        std::ofstream(presentation_) << kPresentation;
        // The companion's temporary folders and the office's profile go here.
        ::setenv("TMPDIR", tmp().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        const int log = ::open((dir_ + "/companion.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        siblings::SpawnOptions options;
        options.newSession = false;
        options.stderrFd = log;
        companion_ = siblings::spawnProcess(CASTORA_BIN_DIR "/SlideHand_4.0", {}, options);
        ::close(log);
        ASSERT_GT(companion_, 0);
    }

    void TearDown() override
    {
        if (companion_ > 0) {
            for (int pid : descendantsOf(companion_)) ::kill(pid, SIGKILL);
            ::kill(companion_, SIGKILL);
            ::waitpid(companion_, nullptr, 0);
        }
        if (HasFailure()) std::fprintf(stderr, "companion's log:\n%s", readFile(dir_ + "/companion.log").c_str());
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_STATE_HOME");
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string tmp() const { return dir_ + "/tmp"; }
    std::string cache() const { return dir_ + "/cache"; }

    void send(const std::string& text) { bridge_.send(kCompanionPort, text); }

    // A command with an answer but no effect: once it is answered, everything
    // sent before it has been handled.
    Json::Value settle()
    {
        send(R"({"cmd":"get-image","dir":"/","md5":""})");
        return bridge_.receiveJson(kOfficeWaitMs);
    }

    void waitUntilListening()
    {
        for (int tries = 0; tries < 200; ++tries) {
            send(R"({"cmd":"get-image","dir":"/","md5":""})");
            if (!bridge_.receive(200).empty()) return;
        }
        FAIL() << "the companion never answered";
    }

    Json::Value open()
    {
        send(R"({"cmd":"open","file":")" + presentation_ + R"(","id":1})");
        return bridge_.receiveJson(kOfficeWaitMs);
    }

    // The office's pipe, from its command line.
    std::string officePipe()
    {
        const std::string marker = "--accept=pipe,name=";
        for (int pid : descendantsOf(companion_)) {
            const std::string line = commandLine(pid);
            const auto at = line.find(marker);
            if (at != std::string::npos) {
                const auto begin = at + marker.size();
                return line.substr(begin, line.find(';', begin) - begin);
            }
        }
        return {};
    }

    int officeProcess()
    {
        for (int pid : descendantsOf(companion_))
            if (siblings::executableOf(pid).ends_with("/soffice.bin")) return pid;
        return 0;
    }

    // The show as the office's own controller reports it.
    Json::Value probe()
    {
        const auto text = output(kPython, {CASTORA_SOURCE_DIR "/tests/siblings/office-probe.py", pipe_, presentation_});
        Json::Value value;
        if (!text) return value;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        reader->parse(text->data(), text->data() + text->size(), &value, nullptr);
        return value;
    }

    int shownSlide()
    {
        const Json::Value show = probe();
        return show["running"].asBool() ? show["slide"].asInt() : -1;
    }

    // Escape typed on the show, as the teacher would end it: once the show's
    // window is there, the key goes to the window under the pointer.
    static bool pressEscapeOnTheShow()
    {
        return output("/usr/bin/timeout", {"30", "/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                                           "^Presenting"}) &&
               output("/usr/bin/xdotool", {"mousemove", "640", "400", "key", "Escape"});
    }

    LoopbackPeer bridge_{kBridgePort};
    std::string dir_, presentation_, pipe_;
    int companion_ = 0;
};

TEST_F(CompanionWithOffice, DrivesTheShowAndEndsWithoutLeavingAnythingBehind)
{
    waitUntilListening();
    const Json::Value opened = open();
    ASSERT_EQ(opened["cmd"].asString(), "rep-open");
    ASSERT_EQ(opened["ret"].asInt(), 1);
    pipe_ = officePipe();
    ASSERT_FALSE(pipe_.empty());
    EXPECT_EQ(probe()["running"], false) << "opened without a show";

    // The phone counts slides as the images are numbered: 0 is the first.
    send(R"({"cmd":"f5"})");
    settle();
    EXPECT_EQ(shownSlide(), 0);
    send(R"({"cmd":"goto","slide":2})");
    settle();
    EXPECT_EQ(shownSlide(), 2);
    send(R"({"cmd":"goto","slide":0})");
    settle();
    EXPECT_EQ(shownSlide(), 0);
    send(R"({"cmd":"goto","slide":3})");
    settle();
    EXPECT_EQ(shownSlide(), 0) << "a slide outside the deck is ignored";
    EXPECT_NE(readFile(dir_ + "/companion.log").find("goto 3 outside the 3 slides"), std::string::npos);

    // Ended on the show itself: one notify-quit per show.
    ASSERT_TRUE(pressEscapeOnTheShow());
    EXPECT_EQ(bridge_.receiveJson(kShowEndWaitMs)["cmd"].asString(), "notify-quit");
    EXPECT_EQ(shownSlide(), -1);
    send(R"({"cmd":"goto","slide":1})");
    settle();
    EXPECT_EQ(shownSlide(), 1) << "a goto without a show starts one there";
    ASSERT_TRUE(pressEscapeOnTheShow());
    EXPECT_EQ(bridge_.receiveJson(kShowEndWaitMs)["cmd"].asString(), "notify-quit");
    EXPECT_EQ(settle()["cmd"].asString(), "rep-get-image") << "no second notify-quit for the same show";

    // Images of the loaded presentation, named by the md5 and the slide.
    send(R"({"cmd":"get-image","dir":")" + cache() + R"(","md5":"0a1b2c"})");
    const Json::Value images = bridge_.receiveJson(kOfficeWaitMs);
    EXPECT_EQ(images["ret"].asInt(), 3);
    for (const char* name : {"0a1b2c_000.png", "0a1b2c_001.png", "0a1b2c_002.png"}) {
        EXPECT_EQ(readFile(cache() + "/" + name).substr(1, 3), "PNG") << name;
    }

    // The office going away ends the show too.
    send(R"({"cmd":"f5"})");
    settle();
    ASSERT_EQ(shownSlide(), 0);
    const int office = officeProcess();
    ASSERT_GT(office, 0);
    ::kill(office, SIGKILL);
    EXPECT_EQ(bridge_.receiveJson(kShowEndWaitMs)["cmd"].asString(), "notify-quit");

    // A new office for the next presentation; then SIGTERM during an export.
    ASSERT_EQ(open()["ret"].asInt(), 1);
    pipe_ = officePipe();
    std::vector<siblings::ProcessIdentity> children;
    for (int pid : descendantsOf(companion_)) children.push_back(siblings::identifyOwnProcess(pid));
    EXPECT_GE(children.size(), 2u) << "the office and its helper";
    send(R"({"cmd":"get-image","dir":")" + cache() + R"(","md5":"3d4e5f"})");
    std::this_thread::yield();
    ::kill(companion_, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(companion_, &status, 0), companion_);
    companion_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by SIGTERM: " << status;
    for (const auto& child : children) {
        EXPECT_FALSE(siblings::isRunning(child)) << commandLine(child.pid);
    }
    for (const auto& left : fs::recursive_directory_iterator(tmp())) ADD_FAILURE() << "left behind: " << left.path();
    EXPECT_FALSE(fs::exists("/tmp/OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipe_)) << "the office's pipe";
}

}  // namespace
