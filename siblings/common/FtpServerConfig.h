// What the FTP server sibling serves: the document folder and the port, as
// Warden -cfg leaves them for filedockd. The account is not part of it: it
// stays in the settings file and reaches the server through a pipe.
#pragma once

#include <string>

namespace siblings {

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
