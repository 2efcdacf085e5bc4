// What the PowerPoint companion stand-in needs from an office suite: show a
// presentation and render its slides to PNG files. The real one uses
// LibreOffice and pdftoppm where they are installed; tests use a fake.
#pragma once

#include <string>

namespace siblings {

class SlideRenderer {
public:
    virtual ~SlideRenderer() = default;
    // Starts the slide show of file; false when it cannot be shown.
    virtual bool startShow(const std::string& file) = 0;
    // True once a show started by startShow has ended (consumed: reported once).
    virtual bool showEnded() = 0;
    // Writes the slides of file as "<dir>/<md5>_000.png", ... and returns how many.
    virtual int renderImages(const std::string& file, const std::string& dir, const std::string& md5) = 0;
};

}  // namespace siblings
