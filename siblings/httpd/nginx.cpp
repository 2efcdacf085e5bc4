// The web server's launcher in the program's "httpd" folder: run without
// arguments it starts Debian's nginx on the configuration Warden -cfg wrote;
// "-s quit" ends that nginx once it has finished its requests.
#include "NginxControl.h"
#include "SiblingPaths.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    const siblings::NginxControl web(siblings::httpdStateDir());
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args == std::vector<std::string>{"-s", "quit"}) {
        return web.stop(SIGQUIT, 5000) ? 0 : 1;
    }
    if (!args.empty()) {
        std::fprintf(stderr, "usage: nginx | nginx -s quit\n");
        return 2;
    }
    if (::access(web.configPath().c_str(), R_OK) != 0) {
        std::fprintf(stderr, "nginx: no configuration (run Warden -cfg first)\n");
        return 1;
    }
    std::vector<std::string> text{web.binary()};
    for (const auto& arg : web.arguments({})) {
        text.push_back(arg);
    }
    std::vector<char*> argvOut;
    for (auto& arg : text) {
        argvOut.push_back(arg.data());
    }
    argvOut.push_back(nullptr);
    ::execv(web.binary().c_str(), argvOut.data());
    std::perror("nginx: cannot run the web server");
    return 1;
}
