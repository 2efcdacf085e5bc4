// The program's command lines for its siblings and the FTP service check,
// with a recording runner and a service registry in a temporary folder.
#include "ServiceRegistry.h"

#include "bedrock/Bedrock.h"
#include "net/SiblingProcesses.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using castora3::SiblingProcesses;
namespace fs = std::filesystem;

namespace {

// One call the recording runner saw. The defaulted == compares every field, the wait and detached
// flags included, so EXPECT_EQ on two call lists fails on any difference in order, arguments,
// folder or flags.
struct Call {
    std::string program;
    std::vector<std::string> args;
    std::string folder;
    bool wait;
    bool detached;
    bool operator==(const Call&) const = default;
};

// Lets gtest print a failing call readably: the program, each argument in brackets, so that an
// argument with spaces still shows as one item, then the folder and the flags.
std::ostream& operator<<(std::ostream& out, const Call& call)
{
    out << call.program;
    for (const auto& arg : call.args) {
        out << " [" << arg << "]";
    }
    return out << " in " << call.folder << (call.wait ? " waited" : "") << (call.detached ? " detached" : "");
}

// Each test gets a fresh registry folder and a logger that captures lines into logLines_. TearDown
// unhooks the logger before the folder goes, so no later log reaches a fixture that is gone.
class SiblingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sibling-commands.XXXXXX";
        registryDir_ = ::mkdtemp(pattern);
        // The capture lambda holds this, so setProcessLogger(nullptr) in TearDown must run before
        // the fixture is destroyed.
        logger_.setCapture([this](const std::string& line) { logLines_.push_back(line); });
        bedrock::setProcessLogger(&logger_);
    }
    void TearDown() override
    {
        bedrock::setProcessLogger(nullptr);
        fs::remove_all(registryDir_);
    }

    // Each call builds a new bridge whose runner starts nothing: it appends the call to calls_ and
    // reports success. The expected calls then follow only from the bridge's own decisions and the
    // registry contents.
    SiblingProcesses siblings()
    {
        return SiblingProcesses(
            "/opt/castora",
            [this](const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                   bool wait, bool detached) {
                calls_.push_back({program, args, folder, wait, detached});
                return true;
            },
            registryDir_);
    }

    std::string registryDir_;
    std::vector<Call> calls_;
    std::vector<std::string> logLines_;
    bedrock::Logger logger_;
};

TEST_F(SiblingCommands, FtpServiceIsRegisteredFromOurFolderBeforeItStarts)
{
    const Call stop{"/opt/castora/sc", {"stop", "filedockd"}, "", true, false};
    const Call remove{"/opt/castora/sc", {"delete", "filedockd"}, "", true, false};
    const Call install{"/opt/castora/ftpd/filedockd", {"-install"}, "/opt/castora/ftpd", true, false};
    const Call start{"/opt/castora/ftpd/filedockd", {"-start"}, "/opt/castora/ftpd", true, false};
    struct Case {
        const char* registeredFrom;  // nullptr: not registered
        int check;
        std::vector<Call> calls;
    };
    // Not registered gives check -1, then install and start. Registered from the expected quoted
    // path gives 1, then start only. Any other path gives 0, then sc stop, sc delete, install and
    // start.
    const Case cases[] = {
        {nullptr, -1, {install, start}},
        {"\"/opt/castora/ftpd/filedockd\"", 1, {start}},
        {"\"/opt/old-castora/ftpd/filedockd\"", 0, {stop, remove, install, start}},
        // Letter case makes another folder on this system.
        {"\"/opt/Castora/ftpd/filedockd\"", 0, {stop, remove, install, start}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registeredFrom ? c.registeredFrom : "not registered");
        // Records are stored as <name>.service in the folder; removing the record first gives
        // every case its own registration state.
        fs::remove(registryDir_ + "/filedockd.service");
        if (c.registeredFrom) {
            ASSERT_TRUE(siblings::ServiceRegistry(registryDir_).install("filedockd", c.registeredFrom));
        }
        calls_.clear();
        logLines_.clear();
        // checkFtpService and ensureFtpService run on two separate bridges, so the calls recorded
        // come from ensureFtpService alone.
        EXPECT_EQ(siblings().checkFtpService(), c.check);
        siblings().ensureFtpService();
        EXPECT_EQ(calls_, c.calls);
        // Only a mismatch logs, with the registered path first and the expected quoted path
        // second.
        if (c.check == 0) {
            EXPECT_EQ(logLines_.front(), std::string("ftp path no match!!! ") + c.registeredFrom +
                                             ", \"/opt/castora/ftpd/filedockd\"");
        }
    }
}

TEST_F(SiblingCommands, CommandLinesOfStartUpAndShutdown)
{
    // Quotes, $ and ; must reach Warden unchanged as a single argument, which the argument vector
    // in the expected call checks.
    const std::string folder = "/home/t/My \"Docs\" $HOME; rm -rf ~";
    const auto bridge = siblings();
    bridge.configureServers(folder);
    bridge.startWebServer();
    bridge.stopFtpService();
    bridge.quitWebServer();
    bridge.killSiblings();
    bridge.restartProgram();
    // Configuring, the FTP stop and the nginx quit are waited for; the nginx start is not waited
    // for; -kill and -run run detached.
    const std::vector<Call> expected = {
        {"/opt/castora/Warden", {"-cfg", folder, "27272", "17171"}, "/opt/castora", true, false},
        {"/opt/castora/httpd/nginx", {}, "/opt/castora/httpd", false, false},
        {"/opt/castora/ftpd/filedockd", {"-stop"}, "/opt/castora/ftpd", true, false},
        {"/opt/castora/httpd/nginx", {"-s", "quit"}, "/opt/castora/httpd", true, false},
        {"/opt/castora/Warden", {"-kill"}, "/opt/castora", false, true},
        {"/opt/castora/Warden", {"-run"}, "/opt/castora", false, true},
    };
    EXPECT_EQ(calls_, expected);
}

TEST(SiblingStarts, MissingProgramsLeaveTheSequenceGoing)
{
    char pattern[] = "/tmp/sibling-missing.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    // The real runner on an empty temporary folder: no sibling program exists there, and each call
    // must return rather than block.
    const SiblingProcesses siblings(dir, SiblingProcesses::standardRunner(), dir);
    siblings.configureServers(dir);  // no Warden there: returns at once
    siblings.ensureFtpService();
    siblings.startWebServer();
    std::unique_ptr<plat::Process> process;
    // An empty path and a program file that does not exist both fail to start, and neither throws.
    EXPECT_FALSE(SiblingProcesses::runProcessAsUser("", dir, process));
    EXPECT_FALSE(SiblingProcesses::runProcessAsUser(dir + "/SlideHand_4.0", dir, process));
    fs::remove_all(dir);
}

}  // namespace
