// Which received files go to the photo view, the PowerPoint bridge or the
// desktop, and which are never opened.
#include "net/ReceivedFileOpener.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace castora3;

namespace {

// Checks which target openReceivedFile picks for a file, first by extension and then by content,
// and checks isDangerousType's verdict. RecordingTargets gives the opener three callbacks that
// only record the path (and, for slides, the md5), so each case can tell which route was taken, if
// any. Every file is written into a TempFolder first so the opener can read it.
struct RecordingTargets {
    std::vector<std::string> photos;
    std::vector<std::pair<std::string, std::string>> presentations;
    std::vector<std::string> desktop;

    FileOpenTargets targets()
    {
        FileOpenTargets t;
        t.showPhoto = [this](const std::string& p) {
            photos.push_back(p);
            return true;
        };
        t.openPresentation = [this](const std::string& p, const std::string& md5) {
            presentations.emplace_back(p, md5);
        };
        t.openWithDesktop = [this](const std::string& p) {
            desktop.push_back(p);
            return true;
        };
        return t;
    }
};

}  // namespace

TEST(ReceivedFileOpener, RoutesByExtension)
{
    TempFolder dir;
    // Every file holds the same plain text, so only the name decides the route. Extensions match
    // in any case, a trailing dot doesn't hide .exe, and a name with no extension goes to the
    // desktop.
    const struct {
        const char* name;
        const char* route;  // "photo", "slides", "desktop" or "none"
    } cases[] = {
        {"a.jpg", "photo"},   {"b.JPEG", "photo"},    {"c.png", "photo"},     {"d.Bmp", "photo"},
        {"e.ppt", "slides"},  {"f.PPTX", "slides"},   {"g.pdf", "desktop"},   {"readme", "desktop"},
        {"h.exe", "none"},    {"i.desktop", "none"},  {"j.sh", "none"},       {"k.PY", "none"},
        {"l.exe.", "none"},   {"m.js", "none"},       {"n.lnk", "none"},      {"o.jar", "none"},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / c.name;
        writeAll(path, "plain text content");
        RecordingTargets rec;
        openReceivedFile(path.string(), rec.targets());
        // The route is the first list that received a call; the next check also requires that at
        // most one list did.
        const std::string route = !rec.photos.empty()          ? "photo"
                                  : !rec.presentations.empty() ? "slides"
                                  : !rec.desktop.empty()       ? "desktop"
                                                               : "none";
        EXPECT_EQ(route, c.route) << c.name;
        EXPECT_LE(rec.photos.size() + rec.presentations.size() + rec.desktop.size(), 1u) << c.name;
    }
}

TEST(ReceivedFileOpener, PresentationCarriesItsMd5AndAMissingOneOpensNothing)
{
    TempFolder dir;
    const auto path = dir.path() / "talk.pptx";
    writeAll(path, "abc");
    RecordingTargets rec;
    openReceivedFile(path.string(), rec.targets());
    ASSERT_EQ(rec.presentations.size(), 1u);
    EXPECT_EQ(rec.presentations[0].first, path.string());
    // The md5 is the lower-case hex digest of the file's bytes, here "abc".
    EXPECT_EQ(rec.presentations[0].second, "900150983cd24fb0d6963f7d28e17f72");

    RecordingTargets missing;
    // gone.ppt was never written, so no md5 can be taken and nothing is opened.
    openReceivedFile((dir.path() / "gone.ppt").string(), missing.targets());
    EXPECT_TRUE(missing.presentations.empty());
}

TEST(ReceivedFileOpener, ProgramsAreRecognisedByContent)
{
    TempFolder dir;
    // A .txt name doesn't clear a file that starts with "#!" or an ELF header, while a lone "#" or
    // a "# " heading isn't taken as a script.
    const struct {
        const char* name;
        std::string content;
        bool dangerous;
    } cases[] = {
        {"notes.txt", "#!/bin/sh\nrm -rf ~\n", true},
        {"notes2.txt", std::string("\x7f" "ELF\x02\x01\x01", 7), true},
        {"plain.txt", "# a heading, not a script", false},
        {"empty.txt", "", false},
        {"short.txt", "#", false},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / c.name;
        writeAll(path, c.content);
        EXPECT_EQ(isDangerousType(path.string()), c.dangerous) << c.name;
        RecordingTargets rec;
        openReceivedFile(path.string(), rec.targets());
        // Dangerous files never reach the desktop, and harmless ones do.
        EXPECT_EQ(rec.desktop.empty(), c.dangerous) << c.name;
    }
    // A file that can't be read counts as dangerous.
    EXPECT_TRUE(isDangerousType((dir.path() / "unreadable").string()));
}
