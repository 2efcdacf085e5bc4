// The per-user settings profile: typed values in sections (SET, NET, DBG) kept
// in "$XDG_CONFIG_HOME/<company>/<app>.ini". Safe from any thread; writes
// replace the file atomically (mode 0600, it holds account data), and readers
// in this or another process see the latest write.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace plat {

class Profile {
public:
    Profile();                                   // "Vantorel", the executable's base name
    explicit Profile(const std::string& iniPath);  // a fixed file

    void setRoot(const std::string& company, const std::string& appName = {});
    std::string filePath() const;

    // A missing value, or a text that is no 32-bit integer, reads as def.
    int getInt(const std::string& section, const std::string& key, int def);
    std::string getString(const std::string& section, const std::string& key, const std::string& def = {});
    // False (with a log line) when the names are unusable or the file cannot be written.
    bool writeInt(const std::string& section, const std::string& key, int value);
    bool writeString(const std::string& section, const std::string& key, const std::string& value);

private:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Section = std::map<std::string, std::string, NoCase>;
    using Sections = std::map<std::string, Section, NoCase>;
    struct Stamp {
        bool exists = false;
        unsigned long long ino = 0, size = 0;
        long long mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    bool lookup(const std::string& section, const std::string& key, std::string& out);
    bool write(const std::string& section, const std::string& key, const std::string& value);
    void refreshLocked();
    bool saveLocked();
    static Stamp stampOf(const std::string& path);

    mutable std::mutex lock_;  // guards every field below
    std::string path_;
    Sections values_;
    Stamp stamp_;
};

// The program's profile.
Profile& profile();

// "<configDir>/<company>/<app>.ini" for a key path "company/app/SECTION";
// empty when the path is unusable ("..", empty parts, fewer than two parts).
std::string profileFileForKeyPath(const std::string& keyPath, std::string* section = nullptr);
// One value of another program's profile, read from disk; 0 / def when missing.
int readProfileInt(const std::string& keyPath, const std::string& value);
std::string readProfileString(const std::string& keyPath, const std::string& value, const std::string& def = {});

}  // namespace plat
