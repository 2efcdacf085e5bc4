// Per-user folders and small file helpers shared by the sibling programs.
#include "SiblingPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace siblings {

namespace {

std::string homeDir()
{
    const char* home = std::getenv("HOME");
    return (home && *home) ? home : "/tmp";
}

}  // namespace

std::string executableDir()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makePrivateDir(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (pos == std::string::npos) {
            break;
        }
    }
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string stateDir()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const std::string base = (xdg && *xdg == '/') ? std::string(xdg) : homeDir() + "/.local/state";
    const std::string dir = base + "/Vantorel/Castora3";
    makePrivateDir(dir);
    return dir;
}

std::string httpdStateDir() { return stateDir() + "/httpd"; }
std::string ftpdStateDir() { return stateDir() + "/ftpd"; }
std::string serviceRegistryDir() { return stateDir() + "/services"; }

bool writeFileAtomically(const std::string& path, const std::string& text, unsigned mode)
{
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

}  // namespace siblings
