// Warden: the application manager beside Castora3. It writes the web and FTP
// servers' configuration for the document folder, starts the program (again),
// ends the sibling processes at shutdown and answers the PowerPoint repair
// request. Each mode is one short run; errors go to standard error.
#include "FtpServerConfig.h"
#include "NginxControl.h"
#include "OwnProcess.h"
#include "ServiceRegistry.h"
#include "SiblingPaths.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Args = std::vector<std::string>;

class Warden {
public:
    int run(const std::string& mode, const Args& args)
    {
        static const std::map<std::string, std::pair<std::size_t, int (Warden::*)(const Args&)>> modes = {
            {"-cfg", {3, &Warden::configure}},
            {"-run", {0, &Warden::restart}},
            {"-start", {0, &Warden::start}},
            {"-kill", {0, &Warden::killSiblings}},
            {"-fix-ppt", {0, &Warden::fixPresentation}},
        };
        const auto found = modes.find(mode);
        if (found == modes.end() || found->second.first != args.size()) {
            std::fprintf(stderr,
                         "usage: Warden -cfg <document folder> <http port> <ftp port> | -run | -start | "
                         "-kill | -fix-ppt\n");
            return 2;
        }
        return (this->*found->second.second)(args);
    }

private:
    std::string programDir_ = siblings::executableDir();

    std::string programPath() const { return programDir_ + "/Castora3"; }

    int configure(const Args& args)
    {
        const std::string& docDir = args[0];
        const int httpPort = siblings::parsePort(args[1]);
        const int ftpPort = siblings::parsePort(args[2]);
        struct stat st{};
        if (docDir.empty() || docDir[0] != '/' || ::stat(docDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "Warden: -cfg: not a folder: %s\n", docDir.c_str());
            return 1;
        }
        if (httpPort == 0 || ftpPort == 0) {
            std::fprintf(stderr, "Warden: -cfg: bad port %s or %s\n", args[1].c_str(), args[2].c_str());
            return 1;
        }
        // Each server is configured on its own: one failing leaves the other usable.
        int result = 0;
        std::string error;
        const siblings::NginxControl web(siblings::httpdStateDir());
        if (!web.configure(programDir_ + "/httpd/nginx.conf.in", docDir, httpPort, error)) {
            std::fprintf(stderr, "Warden: -cfg: web server: %s\n", error.c_str());
            result = 1;
        }
        if (!siblings::FtpServerConfig{docDir, ftpPort}.save()) {
            std::fprintf(stderr, "Warden: -cfg: cannot write the FTP server configuration\n");
            result = 1;
        }
        return result;
    }

    int start(const Args&)
    {
        siblings::SpawnOptions options;
        options.folder = programDir_;
        if (siblings::spawnProcess(programPath(), {}, options) < 0) {
            std::fprintf(stderr, "Warden: cannot start %s\n", programPath().c_str());
            return 1;
        }
        return 0;
    }

    // The running instance asked for this just before ending itself: a new
    // one started earlier would only find the old one's lock and quit.
    int restart(const Args& args)
    {
        while (!siblings::ownProcessesRunning(programPath()).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return start(args);
    }

    int killSiblings(const Args&)
    {
        siblings::NginxControl(siblings::httpdStateDir()).stop(SIGTERM, 3000);
        siblings::ServiceRegistry().stop("filedockd");
        for (const auto& companion : siblings::ownProcessesNamed(programDir_, "SlideHand")) {
            siblings::endProcess(companion, SIGTERM, 2000);
        }
        return 0;
    }

    int fixPresentation(const Args&)
    {
        std::fprintf(stderr, "Warden: -fix-ppt: the presentation program needs no repair here\n");
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        return Warden().run("", {});
    }
    return Warden().run(argv[1], Args(argv + 2, argv + argc));
}
