// filedockd: the FTP server sibling, run as a service of the file-backed
// service registry. "-install" registers this executable, "-start" starts the
// Python server on the document folder with the account from the settings,
// "-stop" ends it. The password goes to the server through a pipe and is
// never written to a log or an argument list.
#include "FtpServerConfig.h"
#include "OwnProcess.h"
#include "ServiceRegistry.h"
#include "SiblingPaths.h"

#include "net/Settings.h"
#include "platform/Profile.h"

#include <json/json.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kServiceName = "filedockd";
constexpr int kReadyTimeoutMs = 10000;

class FileDockService {
public:
    int run(const std::string& mode)
    {
        static const std::map<std::string, int (FileDockService::*)()> modes = {
            {"-install", &FileDockService::install},
            {"-start", &FileDockService::start},
            {"-stop", &FileDockService::stop},
        };
        const auto found = modes.find(mode);
        if (found == modes.end()) {
            std::fprintf(stderr, "usage: filedockd -install | -start | -stop\n");
            return 2;
        }
        return (this->*found->second)();
    }

private:
    std::string folder_ = siblings::executableDir();
    siblings::ServiceRegistry registry_;

    int install()
    {
        const std::string binPath = "\"" + folder_ + "/filedockd\"";
        if (!registry_.install(kServiceName, binPath)) {
            std::fprintf(stderr, "filedockd: -install: the service exists already or cannot be recorded\n");
            return 1;
        }
        return 0;
    }

    int stop() { return registry_.stop(kServiceName) ? 0 : 1; }

    int start()
    {
        siblings::ServiceRecord record;
        if (!registry_.query(kServiceName, record)) {
            std::fprintf(stderr, "filedockd: -start: the service is not installed\n");
            return 1;
        }
        if (siblings::isRunning(record.process)) {
            return 0;
        }
        siblings::FtpServerConfig config;
        if (!config.load()) {
            std::fprintf(stderr, "filedockd: -start: no configuration (run Warden -cfg first)\n");
            return 1;
        }
        const siblings::ProcessIdentity server = launch(config);
        if (!server.valid()) {
            return 1;
        }
        return registry_.setRunning(kServiceName, server) ? 0 : 1;
    }

    static std::string settingsLine(const siblings::FtpServerConfig& config)
    {
        namespace settings = castora3::settings;
        plat::Profile profile;
        profile.setRoot(settings::kCompany, "Castora3");
        Json::Value value(Json::objectValue);
        value["root"] = config.root;
        value["port"] = config.port;
        value["passivePorts"].append(siblings::kFtpPassivePortFirst);
        value["passivePorts"].append(siblings::kFtpPassivePortLast);
        value["user"] = profile.getString(settings::kFtpUser.section, settings::kFtpUser.key,
                                          settings::kFtpUser.def);
        value["password"] = profile.getString(settings::kFtpPassword.section, settings::kFtpPassword.key,
                                              settings::kFtpPassword.def);
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return Json::writeString(builder, value) + "\n";
    }

    // Starts the server and waits until it listens; an invalid identity when
    // it could not start.
    siblings::ProcessIdentity launch(const siblings::FtpServerConfig& config)
    {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            return {};
        }
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return {};
        }
        const std::string logPath = siblings::ftpdStateDir() + "/filedockd.log";
        siblings::makePrivateDir(siblings::ftpdStateDir());
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

        siblings::SpawnOptions options;
        options.folder = folder_;
        options.stdinFd = input[0];
        options.stdoutFd = output[1];
        options.stderrFd = log;
        const int pid = siblings::spawnProcess("/usr/bin/python3", {folder_ + "/filedockd-server.py"}, options);
        ::close(input[0]);
        ::close(output[1]);
        if (log >= 0) {
            ::close(log);
        }
        if (pid < 0) {
            ::close(input[1]);
            ::close(output[0]);
            std::fprintf(stderr, "filedockd: -start: cannot start the server\n");
            return {};
        }
        const std::string line = settingsLine(config);
        const bool sent = ::write(input[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(input[1]);
        const bool ready = sent && waitReady(output[0]);
        ::close(output[0]);
        const siblings::ProcessIdentity server = siblings::identifyOwnProcess(pid);
        if (!ready) {
            std::fprintf(stderr, "filedockd: -start: the server did not come up (see %s)\n", logPath.c_str());
            siblings::endProcess(server, SIGTERM, 2000);
            ::waitpid(pid, nullptr, 0);
            return {};
        }
        return server;
    }

    static bool waitReady(int fd)
    {
        std::string text;
        char buffer[64];
        pollfd entry{fd, POLLIN, 0};
        while (::poll(&entry, 1, kReadyTimeoutMs) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.find("ready\n") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    return FileDockService().run(argc == 2 ? argv[1] : "");
}
