// openReceivedFile: shows what a phone sent or linked. Pictures go to the main
// dialog, presentations to the PowerPoint bridge, anything else to the desktop's
// handler unless it is a type that runs code.
#pragma once

#include <functional>
#include <string>

namespace castora3 {

// Where each kind of file goes; tests put recording functions in.
struct FileOpenTargets {
    // WM_SHOW_PHOTO to the main dialog; false when it could not be posted.
    std::function<bool(const std::string& path)> showPhoto;
    // SlideHand::open, then the slide images for md5.
    std::function<void(const std::string& path, const std::string& md5)> openPresentation;
    // xdg-open with the path as its one argument.
    std::function<bool(const std::string& path)> openWithDesktop;
};

// The program's targets: the main dialog, SlideHand::instance() and the desktop.
FileOpenTargets standardFileOpenTargets();

// Types that must never be started from a phone: by extension (the Windows
// list, .desktop and scripts) or by content (ELF, "#!"). A file that cannot
// be read counts as dangerous.
bool isDangerousType(const std::string& path);

void openReceivedFile(const std::string& path, const FileOpenTargets& targets);

// The slide images of a presentation go to "<docDir>/.temp".
void exportSlideImages(const std::string& md5);

}  // namespace castora3
