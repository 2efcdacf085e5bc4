// Routes a received file by its extension and keeps programs and scripts
// from ever being started.
#include "net/ReceivedFileOpener.h"

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/ProductInfo.h"
#include "net/ReceivedNames.h"
#include "net/SlideHand.h"
#include "platform/Process.h"
#include "ui/HeapBlocks.h"
#include "ui/WindowMessages.h"

#include <array>
#include <cstdio>
#include <set>
#include <string_view>

namespace castora3 {
namespace {

enum class Route { Picture, Presentation, Other };

// ext arrives lower-cased from fileExtension, so "PHOTO.JPG" routes as a picture; an unlisted or
// empty extension falls to Other.
Route routeOf(const std::string& ext)
{
    static const std::set<std::string, std::less<>> pictures{"jpg", "jpeg", "png", "bmp"};
    static const std::set<std::string, std::less<>> presentations{"ppt", "pptx"};
    if (pictures.count(ext)) return Route::Picture;
    if (presentations.count(ext)) return Route::Presentation;
    return Route::Other;
}

// Reads at most four bytes: "#!/bin/sh" matches the "#!" test, an ELF binary its four-byte magic;
// a file under four bytes can match only "#!", and an empty one matches neither.
bool startsLikeProgram(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // What cannot be checked is not started.
        bedrock::logout("received file %s cannot be read", path.c_str());
        return true;
    }
    std::array<char, 4> head{};
    const std::size_t n = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    const std::string_view start(head.data(), n);
    return start.substr(0, 2) == "#!" || start == std::string_view("\x7f" "ELF", 4);
}

void openPresentation(const std::string& path, const FileOpenTargets& targets)
{
    // The checksum is taken before the bridge is called, so a file that cannot be read is logged
    // and never opened; the same md5 is passed on for its slide images.
    std::string md5;
    if (!bedrock::getMd5(path, md5)) {
        bedrock::logout("presentation %s cannot be read", path.c_str());
        return;
    }
    if (targets.openPresentation) targets.openPresentation(path, md5);
}

void openOther(const std::string& path, const FileOpenTargets& targets)
{
    if (isDangerousType(path)) {
        bedrock::logout("received file %s runs code: kept, not opened", path.c_str());
        return;
    }
    if (targets.openWithDesktop) targets.openWithDesktop(path);
}

}  // namespace

bool isDangerousType(const std::string& path)
{
    static const std::set<std::string, std::less<>> dangerous{
        "exe", "com", "scr", "pif", "bat", "cmd", "vbs", "vbe", "js",  "jse",  "wsf", "wsh", "msi",
        "msp", "hta", "cpl", "lnk", "reg", "inf", "ps1", "jar", "url", "desktop", "sh", "bash", "py",
        "pl",  "rb"};
    // Short-circuit: the file is opened for its content only when the extension is not listed, so
    // "run.SH" is caught by name and an ELF binary without an extension by content.
    return dangerous.count(fileExtension(path)) > 0 || startsLikeProgram(path);
}

void openReceivedFile(const std::string& path, const FileOpenTargets& targets)
{
    // Each target is a std::function that may be empty; an empty one is skipped and the file stays
    // where it is.
    switch (routeOf(fileExtension(path))) {
    case Route::Picture:
        if (targets.showPhoto) targets.showPhoto(path);
        break;
    case Route::Presentation:
        openPresentation(path, targets);
        break;
    case Route::Other:
        openOther(path, targets);
        break;
    }
}

void exportSlideImages(const std::string& md5)
{
    // The folder is created before the request, and even when no bridge exists.
    const std::string folder = getDocDir() + "/.temp";
    bedrock::mkdir(folder);
    if (const auto bridge = SlideHand::instance()) bridge->requestImages(folder, md5);
}

FileOpenTargets standardFileOpenTargets()
{
    FileOpenTargets targets;
    targets.showPhoto = [](const std::string& path) {
        // The path travels to the main window as a heap-owned wide string; the lambda returns
        // whether postBlock succeeded.
        return postBlock(appContext().mainWnd.load(), WM_SHOW_PHOTO,
                         std::make_unique<std::wstring>(bedrock::str2wstr(path)), true);
    };
    targets.openPresentation = [](const std::string& path, const std::string& md5) {
        // A late job after shutdown finds no bridge and does nothing.
        const auto bridge = SlideHand::instance();
        if (!bridge) return;
        // Opening comes before the image export, which uses the md5 the caller computed.
        bridge->open(path);
        exportSlideImages(md5);
    };
    targets.openWithDesktop = [](const std::string& path) { return plat::openWithDesktop(path); };
    return targets;
}

}  // namespace castora3
