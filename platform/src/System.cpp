// Machine, user and program facts; see System.h.
#include "platform/System.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

namespace plat {

namespace {
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one both give the fallback.
    return v && *v ? std::string(v) : fallback;
}

std::string uidText() { return std::to_string(static_cast<unsigned long>(getuid())); }
}  // namespace

std::string programPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so the string is built from the byte count n. A failure
    // yields an empty path.
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string programDir() {
    std::string p = programPath();
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and an empty path (readlink failed) gives
    // ".".
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string programBaseName() {
    std::string p = programPath();
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, keeping the whole name.
    std::string name = p.substr(p.rfind('/') + 1);
    auto dot = name.rfind('.');
    // "tool.bin" gives "tool", while a name that starts with its only dot, like ".hidden", is kept
    // whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string computerName() {
    char buf[256] = {};
    // The zeroed buffer, one byte larger than the length passed, keeps a terminator even when the
    // name is cut short.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string homeDir() {
    // The order is HOME if set and non-empty, then the password entry, then "/".
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string configDir() { return envOr("XDG_CONFIG_HOME", homeDir() + "/.config"); }

std::string documentsDir() {
    const std::string home = homeDir();
    // A missing file fails the first getline, so the result falls back to home + "/Documents".
    std::ifstream in(configDir() + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(in, line)) {
        // rfind(key, 0) is a prefix test.
        if (line.rfind(key, 0) != 0) continue;
        auto end = line.rfind('"');
        // The last quote must lie past the opening one. For XDG_DOCUMENTS_DIR="" end equals
        // key.size(), so the value counts as unset.
        if (end <= key.size()) break;
        std::string v = line.substr(key.size(), end - key.size());
        // "$HOME/Docs" becomes home + "/Docs".
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // The user-dirs convention: a folder equal to home means "not set".
        if (v.empty() || v[0] != '/' || v == home || v == home + "/") break;
        return v;
    }
    return home + "/Documents";
}

bool ensurePrivateDir(const std::string& path) {
    if (path.empty()) return false;
    // Creates the folder with 0700, or accepts one that already exists.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a symlink, so the path itself must be a directory owned by the calling
    // user.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    // Group or other bits are stripped: an existing 0755 folder is changed to 0700, while a 0700
    // folder needs no chmod.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

std::string runtimeDir() {
    std::string xdg = envOr("XDG_RUNTIME_DIR", "");
    if (!xdg.empty() && ensurePrivateDir(xdg)) return xdg;
    // The fallback name carries the numeric uid, so each user gets their own folder.
    std::string fallback = "/tmp/castora3-run-" + uidText();
    return ensurePrivateDir(fallback) ? fallback : std::string();
}

std::string privateTempDir() {
    std::string dir = envOr("TMPDIR", "/tmp") + "/castora3-" + uidText();
    return ensurePrivateDir(dir) ? dir : std::string();
}

std::vector<std::uint32_t> getLocalIpAddresses() {
    // A getifaddrs failure collapses into an empty list.
    return listLocalIpAddresses().value_or(std::vector<std::uint32_t>{});
}

std::optional<std::vector<std::uint32_t>> listLocalIpAddresses(int* error) {
    std::vector<std::uint32_t> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Operationally up: switched on and with a link. An adapter without a
        // cable keeps its address but no phone can reach it.
        const unsigned operational = IFF_UP | IFF_RUNNING;
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & operational) != operational)
            continue;
        // s_addr stays in network byte order in the result. ntohl is used only for the range test.
        std::uint32_t ip = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        std::uint32_t host = ntohl(ip);
        bool unicast = host != 0 && host != 0x7F000001u && host < 0xE0000000u;
        if (unicast) out.push_back(ip);
    }
    freeifaddrs(list);
    return out;
}

std::vector<std::string> getLocalIpList() {
    std::vector<std::string> out;
    for (std::uint32_t ip : getLocalIpAddresses()) {
        char buf[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = ip;
        // INET_ADDRSTRLEN is room for any dotted IPv4 address plus its terminator.
        inet_ntop(AF_INET, &a, buf, sizeof buf);
        out.emplace_back(buf);
    }
    return out;
}

std::string languageIdFor(const std::string& locale) {
    // Full locale first, then the language alone.
    static const std::map<std::string, int> ids = {
        {"zh_CN", 2052}, {"zh_SG", 4100}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_MO", 5124}, {"zh", 2052},
        {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en", 1033},
        {"ja_JP", 1041}, {"ja", 1041}, {"ko_KR", 1042}, {"ko", 1042},
        {"fr_FR", 1036}, {"fr", 1036}, {"de_DE", 1031}, {"de", 1031},
        {"es_ES", 3082}, {"es", 3082}, {"it_IT", 1040}, {"it", 1040},
        {"pt_BR", 1046}, {"pt_PT", 2070}, {"pt", 2070}, {"ru_RU", 1049}, {"ru", 1049},
        {"ar_SA", 1025}, {"ar", 1025}, {"th_TH", 1054}, {"th", 1054},
        {"vi_VN", 1066}, {"vi", 1066}, {"id_ID", 1057}, {"id", 1057},
    };
    // "zh_CN.UTF-8@euro" -> "zh_CN"; "zh-CN" is accepted too.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    for (char& c : name)
        if (c == '-') c = '_';
    // "pt_BR" matches directly, while "pt_AO" falls back to "pt". A name with no underscore is
    // simply tried twice. An unknown name, such as "C" or "", ends in "1033".
    for (const std::string& key : {name, name.substr(0, name.find('_'))}) {
        auto it = ids.find(key);
        if (it != ids.end()) return std::to_string(it->second);
    }
    return "1033";
}

std::string userLanguageId() {
    // The first non-empty variable wins, even when its locale is not in the table.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return languageIdFor(v);
    }
    return languageIdFor("");
}

namespace {
QScreen* primaryScreen() {
    // Returns null unless a QGuiApplication exists, so a core-only application or none at all gets
    // the fallbacks below.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::primaryScreen();
}
}  // namespace

int displayDpiX() {
    QScreen* s = primaryScreen();
    if (!s) return 96;
    // Rounds half up, so 95.6 gives 96. A result of zero or less also falls back to 96.
    int dpi = static_cast<int>(s->logicalDotsPerInchX() + 0.5);
    return dpi > 0 ? dpi : 96;
}

ScreenSize primaryScreenSize() {
    QScreen* s = primaryScreen();
    if (!s) return {};
    QSize sz = s->size();
    return {sz.width(), sz.height()};
}

}  // namespace plat
