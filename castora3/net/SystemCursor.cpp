// The cursor theme table and the process-wide setSystemCursor.
#include "net/SystemCursor.h"

#include "bedrock/Bedrock.h"
#include "net/Settings.h"

namespace castora3 {
namespace {

// The index set() takes is the position in this table. kCustomIndex must stay past its end: set()
// looks the table up first, so a ninth name would take index 8 away from the custom file.
constexpr const char* kThemeFiles[] = {"0.cur", "1.ani", "2.cur", "3.ani", "4.cur", "5.ani", "6.ani", "7.ani"};
constexpr int kCustomIndex = 8;

}  // namespace

CursorThemes::CursorThemes(std::shared_ptr<plat::SystemCursor> cursor, std::string cursorDir,
                           std::function<std::string()> customPath)
    : cursor_(std::move(cursor)), cursorDir_(std::move(cursorDir)), customPath_(std::move(customPath)) {}

std::string CursorThemes::themeFile(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kThemeFiles))) return {};
    return kThemeFiles[index];
}

bool CursorThemes::set(int index) {
    if (!cursor_) return false;
    // An index in the table installs "<cursorDir>/<name>". For example, index 3 gives cursorDir_ +
    // "/3.ani".
    if (const std::string file = themeFile(index); !file.empty()) return install(cursorDir_ + "/" + file);
    if (index == kCustomIndex) {
        const std::string path = customPath_ ? customPath_() : std::string();
        // When the custom path is empty or no reader was given, this returns false and leaves the
        // cursor as it is.
        return !path.empty() && install(path);
    }
    // Any other index, whether negative or 9 and above, gives back the user's cursors and counts
    // as a change.
    cursor_->restore();
    return true;
}

bool CursorThemes::install(const std::string& path) {
    const auto data = plat::loadCursorFile(path);
    if (!data) {
        bedrock::logout("cursor file %s does not load", path.c_str());
        return false;
    }
    return cursor_->setArrow(*data);
}

void setSystemCursor(int index) {
    // The themes are built once, on the first call. The cursor and folder are fixed from then on,
    // but the custom path is read again on each index-8 call.
    static CursorThemes themes(plat::systemCursor(), bedrock::getAppDir() + "/cursor",
                               [] { return settings::readText(settings::kCursorPath); });
    themes.set(index);
}

}  // namespace castora3
