// The settings profile file; see Profile.h.
#include "platform/Profile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Log.h"
#include "platform/System.h"

namespace plat {

namespace {
constexpr const char* defaultCompany = "Vantorel";

// Backslash, newline and carriage return are escaped so each value stays on one line: a value
// a<newline>b is stored as a\nb, and unescapeValue turns it back.
std::string escapeValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescapeValue(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char n = v[++i];
        out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

// A name must read back as itself: no line breaks, no INI syntax, no
// comment marker in front, no spaces at the ends.
bool usableName(const std::string& s, const char* forbidden) {
    return !s.empty() && s.find_first_of(forbidden) == std::string::npos && s.front() != ' ' && s.back() != ' ' &&
           s.front() != ';' && s.front() != '#';
}

// Creates each missing folder of path, private to the user.
void makeFolders(const std::string& dir) {
    // Calls mkdir for each prefix ending before a '/' and for the whole path; errors such as a
    // folder that already exists are ignored.
    for (std::size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        ::mkdir(dir.substr(0, pos).c_str(), 0700);
    }
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // An interrupted write is retried and a short write continues from where it stopped; a
        // write of 0 bytes counts as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Serialises writers of one file across processes for the read-modify-write.
class FileLock {
public:
    // O_NOFOLLOW refuses a lock path that is a symbolic link. flock blocks until every other
    // holder lets go, and closing the descriptor in the destructor releases the lock.
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};
}  // namespace

bool Profile::NoCase::operator()(const std::string& a, const std::string& b) const {
    // Used as an ordering, it makes names that differ only in letter case compare equal.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Profile::Profile() { setRoot(defaultCompany); }

Profile::Profile(const std::string& iniPath) : path_(iniPath) {}

// A new root clears the cache and the stamp, so the next lookup reads the new file.
void Profile::setRoot(const std::string& company, const std::string& appName) {
    std::string app = appName.empty() ? programBaseName() : appName;
    std::lock_guard<std::mutex> g(lock_);
    path_ = configDir() + "/" + company + "/" + app + ".ini";
    values_.clear();
    stamp_ = {};
}

std::string Profile::filePath() const {
    std::lock_guard<std::mutex> g(lock_);
    return path_;
}

// A missing file gives a default stamp. The inode shows a file replaced by rename, and the
// nanosecond times show edits in place.
Profile::Stamp Profile::stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
            st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

void Profile::refreshLocked() {
    Stamp now = stampOf(path_);
    // An unchanged stamp reuses the cached values, so a read costs a single stat.
    if (now == stamp_) return;
    stamp_ = now;
    values_.clear();
    std::ifstream in(path_);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            auto end = line.find(']');
            // A header with no ']' yields an empty section, so the lines after it are skipped
            // until the next valid header.
            section = end == std::string::npos ? std::string() : line.substr(1, end - 1);
            continue;
        }
        auto eq = line.find('=');
        // Lines without '=' or before any section are dropped. Keys are not trimmed, and when a
        // key repeats, the later line wins.
        if (eq == std::string::npos || section.empty()) continue;
        values_[section][line.substr(0, eq)] = unescapeValue(line.substr(eq + 1));
    }
}

// Writes a private temporary file and renames it over the profile, so readers see either the old
// file or the whole new one.
bool Profile::saveLocked() {
    std::ostringstream text;
    for (const auto& [name, section] : values_) {
        text << '[' << name << "]\n";
        for (const auto& [key, value] : section) text << key << '=' << escapeValue(value) << '\n';
        text << '\n';
    }
    std::string tmp = path_ + ".XXXXXX";
    std::vector<char> tmpName(tmp.begin(), tmp.end());
    tmpName.push_back('\0');
    int fd = ::mkostemp(tmpName.data(), O_CLOEXEC);  // mode 0600 by definition
    if (fd < 0) return false;
    // fsync makes the contents reach the disk before the rename points the name at them.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text.str()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmpName.data(), path_.c_str()) == 0;
    if (!ok) ::unlink(tmpName.data());
    // Restamping after the write keeps this process from reading back its own file as if someone
    // else had changed it.
    stamp_ = stampOf(path_);
    return ok;
}

bool Profile::lookup(const std::string& section, const std::string& key, std::string& out) {
    std::lock_guard<std::mutex> g(lock_);
    refreshLocked();
    auto s = values_.find(section);
    if (s == values_.end()) return false;
    auto k = s->second.find(key);
    if (k == s->second.end()) return false;
    out = k->second;
    return true;
}

// An empty value, a value that is not a number, a value with trailing text or one outside the int
// range gives def: "12x" gives def, while "-5" gives -5.
int Profile::getInt(const std::string& section, const std::string& key, int def) {
    std::string text;
    if (!lookup(section, key, text) || text.empty()) return def;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return def;
    return static_cast<int>(v);
}

std::string Profile::getString(const std::string& section, const std::string& key, const std::string& def) {
    std::string text;
    return lookup(section, key, text) ? text : def;
}

bool Profile::writeInt(const std::string& section, const std::string& key, int value) {
    return write(section, key, std::to_string(value));
}

bool Profile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    return write(section, key, value);
}

bool Profile::write(const std::string& section, const std::string& key, const std::string& value) {
    // A section may not contain brackets or line breaks, and a key may not contain '=', '[' or
    // line breaks.
    if (!usableName(section, "[]\r\n") || !usableName(key, "=[\r\n")) {
        logLine("profile: refused the value name [%s] %s", section.c_str(), key.c_str());
        return false;
    }
    std::lock_guard<std::mutex> g(lock_);
    // The folder must exist before the lock file can be created next to the profile.
    makeFolders(path_.substr(0, path_.rfind('/')));
    FileLock fileLock(path_ + ".lock");
    if (!fileLock.ok()) {
        logLine("profile: cannot lock %s (%s)", path_.c_str(), std::strerror(errno));
        return false;
    }
    refreshLocked();  // another process may have written since we last read
    values_[section][key] = value;
    if (!saveLocked()) {
        logLine("profile: cannot write %s (%s)", path_.c_str(), std::strerror(errno));
        stamp_ = Stamp{true};  // matches no file, missing or not: the next read drops the unstored value
        return false;
    }
    return true;
}

Profile& profile() {
    static Profile p;
    return p;
}

// Both slashes and backslashes split the path. "A/B/C" gives configDir()/A/B.ini with section C. A
// path with fewer than three parts, or with an empty, "." or ".." part, gives an empty string.
std::string profileFileForKeyPath(const std::string& keyPath, std::string* section) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : keyPath + "/") {
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (part.empty() || part == "." || part == "..") return {};
        parts.push_back(part);
        part.clear();
    }
    if (parts.size() < 3) return {};
    if (section) *section = parts.back();
    std::string path = configDir();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) path += "/" + parts[i];
    return path + ".ini";
}

int readProfileInt(const std::string& keyPath, const std::string& value) {
    std::string section;
    std::string file = profileFileForKeyPath(keyPath, &section);
    // A fresh Profile reads the file anew on each call; a rejected path gives 0.
    return file.empty() ? 0 : Profile(file).getInt(section, value, 0);
}

std::string readProfileString(const std::string& keyPath, const std::string& value, const std::string& def) {
    std::string section;
    std::string file = profileFileForKeyPath(keyPath, &section);
    return file.empty() ? def : Profile(file).getString(section, value, def);
}

}  // namespace plat
