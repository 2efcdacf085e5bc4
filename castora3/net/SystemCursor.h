// setSystemCursor: puts one of the program's cursor themes (or the user's own
// cursor file) in place of the system arrow, or gives the user's cursors back.
#pragma once

#include "platform/Cursor.h"

#include <functional>
#include <memory>
#include <string>

namespace castora3 {

class CursorThemes {
public:
    // cursorDir: the folder of the theme files 0.cur .. 7.ani; customPath
    // reads SET/CURSOR_PATH when asked for index 8.
    CursorThemes(std::shared_ptr<plat::SystemCursor> cursor, std::string cursorDir,
                 std::function<std::string()> customPath);

    // 0..7: the theme file; 8: the custom file, when one is set; 9 and every
    // other value: the user's cursors again. A file that does not load as a
    // cursor changes nothing. False when nothing was changed.
    bool set(int index);

    // The theme file of index 0..7, "" for other indexes.
    static std::string themeFile(int index);

private:
    bool install(const std::string& path);

    std::shared_ptr<plat::SystemCursor> cursor_;
    std::string cursorDir_;
    std::function<std::string()> customPath_;
};

// The program's cursor themes: "<program folder>/cursor" and SET/CURSOR_PATH,
// on the display's cursor. Safe on any thread.
void setSystemCursor(int index);

}  // namespace castora3
