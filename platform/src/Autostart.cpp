// Start-at-login entries in the XDG autostart folder; see Autostart.h.
#include "platform/Autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/Log.h"
#include "platform/System.h"

namespace plat {

namespace {

// Characters whose presence forces an argument of the Exec value into double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Inside double quotes, only these four get a backslash before them.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

bool holdsLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// One argument of the command line, before the file's string escaping.
std::string quoteArgument(const std::string& arg, bool alwaysQuote)
{
    // The program is always quoted. An empty argument is quoted so that it still counts as an
    // argument. For example, a b becomes "a b", and 50% becomes 50%% unquoted.
    const bool quote = alwaysQuote || arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
    std::string out;
    if (quote)
        out += '"';
    for (char c : arg) {
        if (c == '%') {
            out += "%%";  // a single '%' would start a field code
            continue;
        }
        if (quote && kEscapedInQuotes.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

// The string escaping of a value in the file: backslash, tab, a leading space.
std::string escapeValue(const std::string& value)
{
    // Only a space at index 0 becomes \s; later spaces stay as they are. For example, a leading
    // space, then x, a tab and y gives \sx\ty.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

bool usableName(const std::string& name)
{
    // The name must stay a single file inside the autostart folder and on one line of the file.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !holdsLineBreak(name);
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // Partial writes are continued and EINTR is retried. A write of zero bytes counts as
        // failure, so the loop cannot spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string autostartFile(const std::string& name)
{
    return configDir() + "/autostart/" + name + ".desktop";
}

std::string desktopExecValue(const std::string& program, const std::vector<std::string>& args)
{
    std::string line = quoteArgument(program, true);
    for (const std::string& arg : args)
        line += ' ' + quoteArgument(arg, false);
    // Argument quoting runs first and the file's escaping second, so a quoting backslash is
    // doubled. For example, /a$b becomes "/a\$b", and then "/a\\$b" in the file.
    return escapeValue(line);
}

bool writeAutostart(const AutostartEntry& entry)
{
    if (!usableName(entry.name)) {
        logLine("autostart entry: unusable name");
        return false;
    }
    const std::string target = autostartFile(entry.name);
    bool lineBreak = holdsLineBreak(entry.title) || holdsLineBreak(entry.program);
    for (const std::string& arg : entry.args)
        lineBreak = lineBreak || holdsLineBreak(arg);
    if (lineBreak) {
        // A line break would end the value and start a key of its own choosing.
        logLine("autostart entry %s not written: a value holds a line break", target.c_str());
        return false;
    }

    const std::string folder = configDir() + "/autostart";
    std::error_code ec;
    // The error is ignored here; a missing folder surfaces as mkstemp's failure just below.
    std::filesystem::create_directories(folder, ec);
    // The temporary file sits in the same folder with a leading dot, so the rename below replaces
    // the entry in one step and a half-written file never carries the final name.
    std::string temp = folder + "/." + entry.name + ".desktop.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        logLine("autostart entry %s not written: %s", target.c_str(), std::strerror(errno));
        return false;
    }
    const std::string content = "[Desktop Entry]\nType=Application\nName=" + escapeValue(entry.title) +
                                "\nExec=" + desktopExecValue(entry.program, entry.args) + "\n";
    // mkstemp creates the file readable only by us, so it is widened to 0644. fsync runs before
    // the rename so the renamed file has its content on disk.
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    // Saved before close, which could overwrite errno.
    const int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    // Reports rename's errno when writing succeeded, otherwise the errno of the first failing
    // write step.
    logLine("autostart entry %s not written: %s", target.c_str(), std::strerror(ok ? errno : savedErrno));
    ::unlink(temp.c_str());
    return false;
}

bool removeAutostart(const std::string& name)
{
    if (!usableName(name))
        return false;
    const std::string target = autostartFile(name);
    // A file that is already missing counts as removed.
    if (::unlink(target.c_str()) == 0 || errno == ENOENT)
        return true;
    logLine("autostart entry %s not removed: %s", target.c_str(), std::strerror(errno));
    return false;
}

}  // namespace plat
