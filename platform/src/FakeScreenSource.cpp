// FakeScreenSource: a screen of fixed size for tests, whose colour changes
// with every capture so that a reader can tell one frame from the next.
#include "platform/ScreenSource.h"

namespace plat {

FakeScreenSource::FakeScreenSource(int width, int height)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 4, 0)
{
}

bool FakeScreenSource::capture()
{
    ++captureCalls_;
    if (failing_ || gone_)
        return false;
    const int n = ++captures_;
    const std::uint8_t shade = static_cast<std::uint8_t>(n * 37);
    const int mark = mark_.load();
    const std::uint8_t red = static_cast<std::uint8_t>(mark >= 0 ? mark : n);
    for (std::size_t i = 0; i + 3 < pixels_.size(); i += 4) {
        pixels_[i] = shade;
        pixels_[i + 1] = static_cast<std::uint8_t>(255 - shade);
        pixels_[i + 2] = red;
        pixels_[i + 3] = 255;
    }
    return true;
}

}  // namespace plat
