// Facts about the machine, the user and the program that the rest of the
// code asks the operating system for: folders, names, addresses, display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

std::string programPath();      // the running executable
std::string programDir();       // its folder, no trailing '/'
std::string programBaseName();  // its file name without extension
std::string computerName();

std::string homeDir();
std::string configDir();     // $XDG_CONFIG_HOME, default ~/.config
std::string documentsDir();  // the XDG documents folder, default ~/Documents
// Private folders of this user (mode 0700, owned by us, no symlink); empty
// when none can be made safely.
std::string runtimeDir();      // $XDG_RUNTIME_DIR, else /tmp/castora3-run-<uid>
std::string privateTempDir();  // ${TMPDIR:-/tmp}/castora3-<uid>
// Makes the folder (not its parents) if missing and checks it is a private
// folder of ours: a real directory, owned by us, no access for others.
bool ensurePrivateDir(const std::string& path);

// Unicast IPv4 addresses of the interfaces that are up, in the system's
// order, without 0.0.0.0 and 127.0.0.1 (duplicates stay).
std::vector<std::uint32_t> getLocalIpAddresses();  // network byte order
// The same, but nullopt when the system could not list them (out of
// descriptors, say), with errno's value in *error: not knowing is no empty list.
std::optional<std::vector<std::uint32_t>> listLocalIpAddresses(int* error = nullptr);
std::vector<std::string> getLocalIpList();         // dotted text

// The language id names the language file (language/<id>.xml): the decimal
// Windows language identifier of the locale, e.g. "zh_CN" -> "2052",
// "en_US" -> "1033". A known language in an unknown country gets that
// language's main id; anything else (C, POSIX, unknown) gives "1033".
std::string languageIdFor(const std::string& locale);
std::string userLanguageId();  // from LC_ALL, LC_MESSAGES, LANG in that order

// Display facts through Qt; without a GUI application or a screen: 96 dpi, 0 x 0.
// Both are in the desktop's own units: a scaled desktop (QT_SCALE_FACTOR,
// QT_SCREEN_SCALE_FACTORS) counts fewer of them than the screen has pixels.
// For window geometry, on the user-interface thread.
int displayDpiX();
struct ScreenSize {
    int width = 0;
    int height = 0;
};
ScreenSize primaryScreenSize();
// The primary monitor in the display's own pixels, however the desktop is
// scaled: the space of the phone's coordinates, of input injection and of
// screen grabs. Read from the display server at each call, so it is current
// and safe on any thread; 0 x 0 without a display.
ScreenSize primaryScreenPixels();
// Returns once the display has carried out everything this process's windows
// asked of it so far (maps, unmaps, painted pictures), without running any
// event: a grab of the screen taken next sees them. Nothing without X11.
void syncWindowSystem();

}  // namespace plat
