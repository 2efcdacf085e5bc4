// The clipboard as the program uses it: put a text there for a paste, and keep
// offering it to other programs afterwards, as the system clipboard would.
#pragma once

#include <memory>
#include <string>

namespace plat {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Takes the clipboard with text (UTF-8). False when the clipboard could
    // not be taken; then nothing changed.
    virtual bool setText(const std::string& utf8) = 0;
};

// The CLIPBOARD selection of the X display named by $DISPLAY, served by a
// small thread of its own for as long as the process lives or until another
// program takes the clipboard. Null when there is no display.
std::shared_ptr<Clipboard> systemClipboard();

}  // namespace plat
