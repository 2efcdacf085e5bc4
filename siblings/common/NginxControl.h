// The web server sibling: Debian's nginx run as the user, with its
// configuration, pid, logs and temporary files in the per-user state folder.
#pragma once

#include <string>
#include <vector>

namespace siblings {

class NginxControl {
public:
    // prefix: the state folder nginx works in; binary: the nginx executable.
    explicit NginxControl(std::string prefix, std::string binary = "/usr/sbin/nginx");

    // Fills the template for port and points the served root at docDir.
    // Refuses a prefix that cannot be written safely into the configuration.
    bool configure(const std::string& templatePath, const std::string& docDir, int port,
                   std::string& error) const;

    // The argument list that runs nginx on our configuration, with extra
    // arguments (e.g. "-s", "reload") appended.
    std::vector<std::string> arguments(const std::vector<std::string>& extra) const;

    // Signals the running master (SIGQUIT: finish requests, SIGTERM: at once)
    // after checking that the pid file names this user's nginx, and waits up
    // to graceMs for it to end. True when none runs afterwards.
    bool stop(int signal, int graceMs) const;
    bool isRunning() const;

    const std::string& binary() const { return binary_; }
    std::string configPath() const { return prefix_ + "/nginx.conf"; }
    std::string pidPath() const { return prefix_ + "/nginx.pid"; }
    std::string errorLogPath() const { return prefix_ + "/logs/error.log"; }
    std::string docRootLink() const { return prefix_ + "/docroot"; }

private:
    bool findMaster(int& pid) const;

    std::string prefix_;
    std::string binary_;
};

}  // namespace siblings
