// What the overlay tests share: an environment whose screen, clock and flags
// the test sets, the reports it collects, screen sources for the stills, and
// what the display shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QRgb>

#include "net/AppContext.h"
#include "platform/ScreenSource.h"
#include "ui/OverlayEnv.h"

namespace overlaytest {

struct TestEnv {
    plat::ScreenSize screen{320, 200};
    std::int64_t now = 1000;
    int brushSize = 5;
    castora3::UiState ui;
    std::vector<std::string> reports;  // "MsgBrushState:1"

    castora3::OverlayEnv env()
    {
        castora3::OverlayEnv e;
        e.screenSize = [this] { return screen; };
        e.report = [this](const char* className, int state) {
            const std::string name = className;
            reports.push_back(name.substr(name.rfind('.') + 1) + ":" + std::to_string(state));
        };
        e.nowMs = [this] { return now; };
        e.brushSize = [this] { return brushSize; };
        e.takeStill = [] { return castora3::grabScreenStill(); };  // through the installed screen source
        e.ui = &ui;
        return e;
    }
};

// A screen whose pixel at (x, y) has red x % 256, green y % 256, blue 0x40:
// a test reads back which part of the still a window shows.
class PatternScreenSource : public plat::ScreenSource {
public:
    PatternScreenSource(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * height * 4)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &pixels_[(std::size_t(y) * width + x) * 4];
                p[0] = 0x40;
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x);
                p[3] = 0;  // as an X server gives it: not an alpha
            }
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool capture() override { return true; }
    const std::uint8_t* pixels() const override { return pixels_.data(); }
    int lineSize() const override { return width_ * 4; }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// Puts a factory in place for one test; the X11 one comes back after.
struct ScreenSourceFor {
    explicit ScreenSourceFor(plat::ScreenSourceFactory factory) { plat::setScreenSourceFactory(std::move(factory)); }
    ~ScreenSourceFor() { plat::setScreenSourceFactory({}); }
};

// What the display shows at a point, as 0xRRGGBB; 0 when it cannot be read.
inline QRgb onTheDisplay(QPoint at)
{
    const auto screen = plat::createScreenSource();
    if (!screen || !screen->capture())
        return 0;
    const std::uint8_t* p = screen->pixels() + std::size_t(at.y()) * screen->lineSize() + std::size_t(at.x()) * 4;
    return QRgb(p[2]) << 16 | QRgb(p[1]) << 8 | p[0];
}

}  // namespace overlaytest
