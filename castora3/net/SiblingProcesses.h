// The program's side of its sibling programs: Warden configures the web and
// FTP servers for the document folder, the FTP server is made sure to run as
// the "filedockd" service, nginx is started and quit, and Warden ends the
// siblings or restarts the program. Start-up and shutdown call these on the
// user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class Process;
}

namespace castora3 {

class SiblingProcesses {
public:
    // Starts program (a full path) with args in folder, hidden; with wait it
    // blocks until the program ends, without a time limit; detached starts
    // outlive the program. False when the program could not be started.
    using Runner = std::function<bool(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& folder, bool wait, bool detached)>;

    // programDir: where Warden, sc, "ftpd" and "httpd" are; registryDir: the
    // service registry (empty: the user's own).
    explicit SiblingProcesses(std::string programDir, Runner runner = standardRunner(),
                              std::string registryDir = {});

    static Runner standardRunner();

    // Warden -cfg with the folder and both ports as separate arguments; waited.
    void configureServers(const std::string& docDir) const;
    // 1: registered from our "ftpd" folder, 0: from elsewhere, -1: not registered.
    int checkFtpService() const;
    // sc stop + delete when registered from elsewhere, -install when missing,
    // then -start; every step waited for.
    void ensureFtpService() const;
    void startWebServer() const;   // nginx, not waited for
    void stopFtpService() const;   // filedockd -stop, waited
    void quitWebServer() const;    // nginx -s quit, waited
    void killSiblings() const;     // Warden -kill, not waited
    void restartProgram() const;   // Warden -run, not waited

    // Starts path hidden in the program folder, in a session of its own so
    // that it outlives the program (as a child of the desktop would).
    static bool runProcessAsUser(const std::string& path, const std::string& programDir,
                                 std::unique_ptr<plat::Process>& out);

private:
    std::string ftpdDir() const { return programDir_ + "/ftpd"; }
    std::string httpdDir() const { return programDir_ + "/httpd"; }

    std::string programDir_;
    Runner run_;
    std::string registryDir_;
};

}  // namespace castora3
