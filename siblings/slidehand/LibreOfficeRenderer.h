// Slides shown and rendered with LibreOffice (slide show, PDF conversion) and
// pdftoppm. Without LibreOffice nothing is shown and no image is written.
#pragma once

#include "SlideRenderer.h"

#include <string>

namespace siblings {

class LibreOfficeRenderer : public SlideRenderer {
public:
    LibreOfficeRenderer();
    ~LibreOfficeRenderer() override;

    bool startShow(const std::string& file) override;
    bool showEnded() override;
    int renderImages(const std::string& file, const std::string& dir, const std::string& md5) override;

private:
    std::string office_;  // empty when LibreOffice is not installed
    int showPid_ = -1;
};

}  // namespace siblings
