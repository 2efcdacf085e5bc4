// What the FTP server sibling serves: the document folder and the port, as
// Warden -cfg leaves them for filedockd. The account is not part of it: it
// stays in the settings file and reaches the server through a pipe.
#pragma once

#include <string>

namespace siblings {

// The data ports of passive transfers, which the phones connect to: a fixed
// range so that a firewall can let them in (README). A transfer that finds
// every one of them taken still runs, on a port the system picks.
inline constexpr int kFtpPassivePortFirst = 17172;
inline constexpr int kFtpPassivePortLast = 17181;

struct FtpServerConfig {
    std::string root;
    int port = 0;

    static std::string defaultPath();  // in the FTP server's state folder
    bool save(const std::string& path = defaultPath()) const;
    bool load(const std::string& path = defaultPath());
};

// A port as one argument: decimal digits only, 1..65535; 0 when not.
int parsePort(const std::string& text);

}  // namespace siblings
