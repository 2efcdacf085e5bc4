// sc: the service control tool of the file-backed service registry, for the
// two commands the program needs: "stop <name>" and "delete <name>".
#include "ServiceRegistry.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <string>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    using Command = bool (siblings::ServiceRegistry::*)(const std::string&);
    static const std::map<std::string, Command> commands = {
        {"stop", &siblings::ServiceRegistry::stop},
        {"delete", &siblings::ServiceRegistry::remove},
    };
    const auto found = argc == 3 ? commands.find(argv[1]) : commands.end();
    if (found == commands.end()) {
        std::fprintf(stderr, "usage: sc stop <service> | sc delete <service>\n");
        return 2;
    }
    siblings::ServiceRegistry registry;
    if (!(registry.*found->second)(argv[2])) {
        std::fprintf(stderr, "sc: %s %s: the service does not exist or cannot be changed\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
