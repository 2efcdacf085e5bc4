// The catalogue of the settings profile: every section and key the program
// reads or writes, with its default. Qt-free so that core code reads its keys
// through the same names as the windows do.
#pragma once

#include <string>

namespace castora3::settings {

inline constexpr const char* kCompany = "Vantorel";  // the profile's root folder

inline constexpr const char* SET = "SET";
inline constexpr const char* NET = "NET";
inline constexpr const char* DBG = "DBG";

struct IntKey {
    const char* section;
    const char* key;
    int def;
};

struct TextKey {
    const char* section;
    const char* key;
    const char* def;  // nullptr: the default is computed at run time (see the key)
};

// Logging, decided once at start-up.
inline constexpr IntKey kDbgOn{DBG, "on", 0};
inline constexpr IntKey kDbgFile{DBG, "file", 0};

// Network.
inline constexpr TextKey kBindIp{NET, "bindIp", "0.0.0.0"};
// The account the phones use on the FTP server of the document folder.
inline constexpr TextKey kFtpUser{NET, "ftpUser", "ftpd"};
inline constexpr TextKey kFtpPassword{NET, "ftpPassword", "brakimol"};

// User settings.
inline constexpr TextKey kSrvName{SET, "srvName", nullptr};     // default: the computer name
inline constexpr IntKey kMainWnd{SET, "MAINWND", 0};
inline constexpr IntKey kSimplePhoto{SET, "SIMPLEPHOTO", 0};
inline constexpr TextKey kDocDir{SET, "DOC_DIR", nullptr};      // default: getDocDir()
inline constexpr IntKey kShowCursor{SET, "SHOW_CURSOR", 0};
inline constexpr IntKey kCursor{SET, "CURSOR", 9};
inline constexpr TextKey kCursorPath{SET, "CURSOR_PATH", ""};
inline constexpr IntKey kFrameRate{SET, "FRAME_RATE", 5};
inline constexpr IntKey kQuality{SET, "QUALITY", 0};
inline constexpr IntKey kRecordFrameRate{SET, "RECORD_FRAME_RATE", 10};
inline constexpr IntKey kRecordQuality{SET, "RECORD_QUALITY", 1};
inline constexpr TextKey kWatermark{SET, "WATERMARK", ""};
inline constexpr TextKey kLastFile{SET, "lastfile", ""};
inline constexpr IntKey kLastClearTemp{SET, "lastClearTemp", 0};
// Two readers, two defaults: the pen overlay falls back to 5, the function
// settings page shows 8 when nothing is stored.
inline constexpr IntKey kBrushSize{SET, "BRUSH_SIZE", 5};
inline constexpr int kBrushSizePageDefault = 8;
inline constexpr IntKey kPainterBk{SET, "PAINTER_BK", 4408621};  // 0x43452D, red in the low byte
inline constexpr IntKey kAutoHide{SET, "AUTO_HIDE", 0};
inline constexpr IntKey kAutoRun{SET, "AUTO_RUN", 0};
inline constexpr IntKey kCameraWidth{SET, "CAMERAWIDTH", 400};
inline constexpr IntKey kCameraHeight{SET, "CAMERAHEIGHT", 300};
inline constexpr IntKey kCameraX{SET, "CAMERAX", 10000};
inline constexpr IntKey kCameraY{SET, "CAMERAY", 10000};

inline constexpr IntKey kAllIntKeys[] = {
    kDbgOn, kDbgFile, kMainWnd, kSimplePhoto, kShowCursor, kCursor, kFrameRate, kQuality,
    kRecordFrameRate, kRecordQuality, kLastClearTemp, kBrushSize, kPainterBk, kAutoHide,
    kAutoRun, kCameraWidth, kCameraHeight, kCameraX, kCameraY,
};
inline constexpr TextKey kAllTextKeys[] = {
    kBindIp, kFtpUser, kFtpPassword, kSrvName, kDocDir, kCursorPath, kWatermark, kLastFile,
};

// Fixed ports and names of the program.
inline constexpr unsigned short kPeerPort = 37373;
inline constexpr unsigned short kHttpPort = 27272;
inline constexpr unsigned short kFtpPort = 17171;
inline constexpr const char* kDefaultProductTag = "Pellamar";
inline constexpr const char* kInstanceMutexName = "{566E0663-FF9A-4496-8F96-ACF724CB9BBA}";

}  // namespace castora3::settings

#include "platform/Profile.h"

namespace castora3::settings {

// Reads and writes of catalogue keys through the program's profile; safe from any thread.
inline int readInt(const IntKey& k) { return plat::profile().getInt(k.section, k.key, k.def); }
inline int readInt(const IntKey& k, int def) { return plat::profile().getInt(k.section, k.key, def); }
inline std::string readText(const TextKey& k)
{
    return plat::profile().getString(k.section, k.key, k.def ? k.def : "");
}
inline std::string readText(const TextKey& k, const std::string& def)
{
    return plat::profile().getString(k.section, k.key, def);
}
inline bool writeInt(const IntKey& k, int value) { return plat::profile().writeInt(k.section, k.key, value); }
inline bool writeText(const TextKey& k, const std::string& value)
{
    return plat::profile().writeString(k.section, k.key, value);
}

}  // namespace castora3::settings
