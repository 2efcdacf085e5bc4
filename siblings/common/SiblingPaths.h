// Where the sibling servers keep what they write at run time: configuration,
// pid files, logs and the service registry live in a per-user state folder,
// because the program folder may not be writable by the user.
#pragma once

#include <string>

namespace siblings {

// Folder of the running executable, no trailing '/'.
std::string executableDir();

// The per-user state folder of the siblings ($XDG_STATE_HOME, else
// ~/.local/state, then "Vantorel/Castora3"), created with mode 0700.
std::string stateDir();

std::string httpdStateDir();      // nginx prefix: conf, logs, temp, pid, docroot link
std::string ftpdStateDir();       // FTP server configuration and log
std::string serviceRegistryDir(); // one record per registered service

// Creates path and its missing parents with mode 0700; true when it exists.
bool makePrivateDir(const std::string& path);

// Writes text to path through a temporary file and a rename, so a reader
// never sees half a file. mode applies to the new file.
bool writeFileAtomically(const std::string& path, const std::string& text, unsigned mode = 0600);
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace siblings
