// A still picture of the primary screen, written as a JPEG file (screenshots
// a phone asks for).
#pragma once

#include <memory>
#include <string>

namespace plat {

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // Copies the primary screen, its whole size, and writes it to path as
    // JPEG. False when the screen could not be read or the file not written.
    virtual bool saveScreenJpeg(const std::string& path) = 0;
};

// The grabber of the X display named by $DISPLAY; null without a display.
std::shared_ptr<ScreenGrabber> systemScreenGrabber();

}  // namespace plat
