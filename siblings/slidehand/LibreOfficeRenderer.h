// Slides shown and rendered with LibreOffice (slide show, PDF conversion) and
// pdftoppm. Without LibreOffice nothing is shown and no image is written.
#pragma once

#include "SlideRenderer.h"

#include <string>
#include <vector>

namespace siblings {

class LibreOfficeRenderer : public SlideRenderer {
public:
    LibreOfficeRenderer();
    // A given office program in place of the installed one (tests).
    explicit LibreOfficeRenderer(std::string office);
    ~LibreOfficeRenderer() override;

    bool startShow(const std::string& file) override;
    bool showEnded() override;
    int renderImages(const std::string& file, const std::string& dir, const std::string& md5) override;

private:
    std::string office_;  // empty when LibreOffice is not installed
    // Every show process started and not yet reaped: a second start hands
    // its file to the running office and ends at once, so the show has ended
    // only when none of them runs any more.
    std::vector<int> showPids_;
};

}  // namespace siblings
