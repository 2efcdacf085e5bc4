// What the PowerPoint companion stand-in needs from an office suite: load a
// presentation without showing it, run and step its slide show, and render
// its slides to PNG files. The real one drives LibreOffice Impress; tests of
// the protocol use a fake. Slides are counted from 0, as the images are
// numbered ("<md5>_000.png" is the first slide).
#pragma once

#include <string>

namespace siblings {

class SlideRenderer {
public:
    virtual ~SlideRenderer() = default;
    // Loads file in place of the open presentation (a show of the old one
    // ends); false when it cannot be loaded.
    virtual bool open(const std::string& file) = 0;
    // Slides of the open presentation; 0 when none is open.
    virtual int slideCount() = 0;
    virtual bool showRunning() = 0;
    // Starts the show at slide, or moves the running show there.
    virtual bool startShow(int slide) = 0;
    // Moves the running show to slide.
    virtual bool gotoSlide(int slide) = 0;
    // True once for every show that has ended since the last call that said so.
    virtual bool showEnded() = 0;
    // Writes the slides of file as "<dir>/<md5>_000.png", ... and returns how many.
    virtual int renderImages(const std::string& file, const std::string& dir, const std::string& md5) = 0;
};

}  // namespace siblings
