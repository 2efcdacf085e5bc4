// Configuration, start arguments and the checked stop of the web server.
#include "NginxControl.h"

#include "OwnProcess.h"
#include "SiblingPaths.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace siblings {

namespace {

// Inside a quoted nginx string these would end the string, start an escape or
// a variable; a prefix holding one is refused rather than escaped.
bool safeInQuotedConfig(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](unsigned char c) {
        return c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '$' || c == '{' || c == '}';
    });
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

bool userAndGroup(std::string& user, std::string& groupName)
{
    const passwd* account = ::getpwuid(::geteuid());
    const struct group* primary = account ? ::getgrgid(account->pw_gid) : nullptr;
    if (!account || !primary) {
        return false;
    }
    user = account->pw_name;
    groupName = primary->gr_name;
    return safeInQuotedConfig(user) && safeInQuotedConfig(groupName);
}

}  // namespace

NginxControl::NginxControl(std::string prefix, std::string binary)
    : prefix_(std::move(prefix)), binary_(std::move(binary))
{
}

bool NginxControl::configure(const std::string& templatePath, const std::string& docDir, int port,
                             std::string& error) const
{
    if (!safeInQuotedConfig(prefix_)) {
        error = "state folder name not usable in the web server configuration: " + prefix_;
        return false;
    }
    std::string user, group;
    if (!userAndGroup(user, group)) {
        error = "cannot name the user to run as";
        return false;
    }
    std::string text;
    if (!readWholeFile(templatePath, text)) {
        error = "cannot read " + templatePath;
        return false;
    }
    for (const char* sub : {"", "/logs", "/temp"}) {
        if (!makePrivateDir(prefix_ + sub)) {
            error = "cannot create " + prefix_ + sub;
            return false;
        }
    }
    // The served root is a link, replaced in one rename, so the document
    // folder's name needs no quoting in the configuration.
    const std::string tempLink = docRootLink() + ".tmp." + std::to_string(getpid());
    ::unlink(tempLink.c_str());
    if (::symlink(docDir.c_str(), tempLink.c_str()) != 0 ||
        ::rename(tempLink.c_str(), docRootLink().c_str()) != 0) {
        ::unlink(tempLink.c_str());
        error = "cannot link the document folder";
        return false;
    }
    replaceAll(text, "@PREFIX@", prefix_);
    replaceAll(text, "@PORT@", std::to_string(port));
    replaceAll(text, "@USER@", user);
    replaceAll(text, "@GROUP@", group);
    if (!writeFileAtomically(configPath(), text, 0600)) {
        error = "cannot write " + configPath();
        return false;
    }
    return true;
}

std::vector<std::string> NginxControl::arguments(const std::vector<std::string>& extra) const
{
    std::vector<std::string> args{"-p", prefix_ + "/", "-c", configPath(), "-e", errorLogPath()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

bool NginxControl::findMaster(int& pid) const
{
    std::string text;
    if (!readWholeFile(pidPath(), text)) {
        return false;
    }
    pid = std::atoi(text.c_str());
    return pid > 0 && executableOf(pid) == binary_;
}

bool NginxControl::isRunning() const
{
    int pid = 0;
    return findMaster(pid) && siblings::isRunning(identifyOwnProcess(pid));
}

bool NginxControl::stop(int signal, int graceMs) const
{
    int pid = 0;
    if (!findMaster(pid)) {
        return true;  // none of ours runs: a stale pid file names nothing we may signal
    }
    return endProcess(identifyOwnProcess(pid), signal, graceMs);
}

}  // namespace siblings
