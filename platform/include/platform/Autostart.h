// Start at login: an entry in the user's autostart folder
// ("$XDG_CONFIG_HOME/autostart/<name>.desktop") that the desktop session runs
// when the user logs in, as a value under the user's Run key does elsewhere.
#pragma once

#include <string>
#include <vector>

namespace plat {

struct AutostartEntry {
    std::string name;     // the file name without ".desktop"; no '/'
    std::string title;    // what the session shows for it (Name=)
    std::string program;  // absolute path of the program to start
    std::vector<std::string> args;
};

// "<configDir>/autostart/<name>.desktop".
std::string autostartFile(const std::string& name);

// The Exec value for program and args by the Desktop Entry rules: every
// argument that needs it double-quoted with '"', '`', '$' and '\' escaped
// inside, '%' doubled, and then the backslashes of the whole value doubled
// once more for the file's own string escaping. The program is always quoted.
std::string desktopExecValue(const std::string& program, const std::vector<std::string>& args);

// Writes the entry under a temporary name in the autostart folder (made when
// missing) and renames it into place, so the session never reads half an
// entry. False, with a log line and nothing left behind, when a value holds a
// line break or the file cannot be written.
bool writeAutostart(const AutostartEntry& entry);

// Removes the entry; true when it is gone (also when there was none).
bool removeAutostart(const std::string& name);

}  // namespace plat
