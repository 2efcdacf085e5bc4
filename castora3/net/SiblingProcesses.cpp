// Command lines and the service check of the sibling programs.
#include "SiblingProcesses.h"

#include "Settings.h"

#include "ServiceRegistry.h"
#include "bedrock/Bedrock.h"
#include "platform/Process.h"

namespace castora3 {

SiblingProcesses::SiblingProcesses(std::string programDir, Runner runner, std::string registryDir)
    : programDir_(std::move(programDir)), run_(std::move(runner)), registryDir_(std::move(registryDir))
{
}

SiblingProcesses::Runner SiblingProcesses::standardRunner()
{
    // Every sibling runs hidden; the result says only whether the process started, not how it
    // ended, and with wait set the call blocks in process->wait.
    return [](const std::string& program, const std::vector<std::string>& args, const std::string& folder,
              bool wait, bool detached) {
        plat::ProcessOptions options;
        options.program = program;
        options.args = args;
        options.workDir = folder;
        options.hidden = true;
        options.detached = detached;
        auto process = plat::Process::start(options);
        if (process && wait) {
            process->wait(-1);
        }
        return process != nullptr;
    };
}

// wait is set, so this returns only once Warden has finished with the folder and both port
// numbers.
void SiblingProcesses::configureServers(const std::string& docDir) const
{
    // Separate arguments: the folder reaches Warden exactly as it is, whatever
    // characters it holds.
    run_(programDir_ + "/Warden",
         {"-cfg", docDir, std::to_string(settings::kHttpPort), std::to_string(settings::kFtpPort)}, programDir_,
         true, false);
}

int SiblingProcesses::checkFtpService() const
{
    // An empty registryDir selects the registry's default constructor; otherwise the given folder
    // is used.
    const siblings::ServiceRegistry registry =
        registryDir_.empty() ? siblings::ServiceRegistry() : siblings::ServiceRegistry(registryDir_);
    siblings::ServiceRecord record;
    // -1: no service named filedockd; 1: registered with this program's path; 0: registered with
    // another. For ftpdDir() "/opt/p/ftpd" the expected binPath is "\"/opt/p/ftpd/filedockd\"",
    // quotes included.
    if (!registry.query("filedockd", record)) {
        return -1;
    }
    // Exact comparison: two paths differing in letter case are two folders here.
    const std::string expected = "\"" + ftpdDir() + "/filedockd\"";
    if (record.binPath == expected) {
        return 1;
    }
    bedrock::logout("ftp path no match!!! %s, %s", record.binPath.c_str(), expected.c_str());
    return 0;
}

void SiblingProcesses::ensureFtpService() const
{
    const std::string filedockd = ftpdDir() + "/filedockd";
    // Traced by state: 0 stops and deletes the stale service, then installs and starts; -1
    // installs and starts; 1 only starts. Each step waits for the one before.
    const int state = checkFtpService();
    if (state == 0) {
        run_(programDir_ + "/sc", {"stop", "filedockd"}, {}, true, false);
        run_(programDir_ + "/sc", {"delete", "filedockd"}, {}, true, false);
    }
    if (state != 1) {
        run_(filedockd, {"-install"}, ftpdDir(), true, false);
    }
    run_(filedockd, {"-start"}, ftpdDir(), true, false);
}

void SiblingProcesses::startWebServer() const
{
    // Not waited on: the web server keeps running after the call returns, while quitWebServer
    // waits for its quit command.
    run_(httpdDir() + "/nginx", {}, httpdDir(), false, false);
}

void SiblingProcesses::stopFtpService() const
{
    run_(ftpdDir() + "/filedockd", {"-stop"}, ftpdDir(), true, false);
}

void SiblingProcesses::quitWebServer() const
{
    run_(httpdDir() + "/nginx", {"-s", "quit"}, httpdDir(), true, false);
}

void SiblingProcesses::killSiblings() const
{
    // Both Warden calls start detached and unwaited, so they return at once.
    run_(programDir_ + "/Warden", {"-kill"}, programDir_, false, true);
}

void SiblingProcesses::restartProgram() const
{
    run_(programDir_ + "/Warden", {"-run"}, programDir_, false, true);
}

bool SiblingProcesses::runProcessAsUser(const std::string& path, const std::string& programDir,
                                        std::unique_ptr<plat::Process>& out)
{
    // An empty path fails without starting anything; otherwise out takes the process, null when it
    // could not start.
    if (path.empty()) {
        return false;
    }
    plat::ProcessOptions options;
    options.program = path;
    options.workDir = programDir;
    options.hidden = true;
    options.detached = true;
    out = plat::Process::start(options);
    return out != nullptr;
}

}  // namespace castora3
