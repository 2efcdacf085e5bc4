// ScreenSource: a grabber of the whole primary screen into 32-bit BGRA pixels,
// top row first. The screen-capture service, screenshots and benchmarks read
// the display through it; tests put a FakeScreenSource in its place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Takes a fresh picture of the screen into the source's own image.
    // False when the display refused; the image then keeps its last content.
    virtual bool capture() = 0;
    // The last picture: height rows of lineSize() bytes, 4 bytes per pixel
    // (B, G, R, then a fourth byte as the display gives it).
    virtual const std::uint8_t* pixels() const = 0;
    virtual int lineSize() const = 0;
    // False once the primary monitor no longer has the size and place the
    // source was opened for (a mode change: a projector plugged in); its
    // owner then opens a new source. The X11 source asks the server, a round
    // trip, so owners ask now and then rather than every frame. A source
    // whose screen cannot change keeps the default.
    virtual bool matchesScreen() { return true; }
    // The display behind the source has gone for good (the connection to
    // the X server broke): nothing more is read from it and no new source
    // opens; its owner stops capturing.
    virtual bool gone() const { return false; }
};

using ScreenSourceFactory = std::function<std::unique_ptr<ScreenSource>(std::string* error)>;

// Opens the primary screen of the X display named by $DISPLAY (MIT-SHM when
// the server offers it, plain image reads otherwise). Null, with the reason in
// *error when given, when no display opens or its pixels are not 32-bit.
std::unique_ptr<ScreenSource> openX11ScreenSource(std::string* error = nullptr);

// The factory the program uses; tests may replace it (an empty function
// restores the X11 one).
void setScreenSourceFactory(ScreenSourceFactory factory);
std::unique_ptr<ScreenSource> createScreenSource(std::string* error = nullptr);

// A screen of a fixed size for tests: every capture fills the picture with one
// colour that changes from capture to capture, so readers can tell frames apart.
// Pixel bytes: blue = 37 * captures, green = 255 - blue, red = captures (or the
// mark, when one is set), 255.
class FakeScreenSource : public ScreenSource {
public:
    FakeScreenSource(int width, int height);
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool capture() override;
    const std::uint8_t* pixels() const override { return pixels_.data(); }
    int lineSize() const override { return width_ * 4; }
    // Number of captures taken, readable from any thread.
    int captures() const { return captures_.load(); }
    // Captures asked for, failed ones included, and mode checks asked for.
    int captureCalls() const { return captureCalls_.load(); }
    int modeChecks() const { return modeChecks_.load(); }
    // Makes the next captures fail (the picture stays as it was).
    void setFailing(bool failing) { failing_ = failing; }
    bool matchesScreen() override
    {
        ++modeChecks_;
        return matching_.load();
    }
    // Stands for a mode change behind the source's back: from now on it no
    // longer matches the screen.
    void setMatching(bool matching) { matching_ = matching; }
    // The red byte of every later capture, in place of the count, so a reader
    // can tell which of several sources drew the picture it holds.
    void setMark(std::uint8_t red) { mark_ = red; }
    // Stands for a display that has gone: captures fail from now on.
    void setGone(bool gone) { gone_ = gone; }
    bool gone() const override { return gone_.load(); }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::atomic<int> captures_{0};
    std::atomic<int> captureCalls_{0};
    std::atomic<int> modeChecks_{0};
    std::atomic<bool> gone_{false};
    std::atomic<bool> failing_{false};
    std::atomic<bool> matching_{true};
    std::atomic<int> mark_{-1};  // -1: the red byte counts captures
};

}  // namespace plat
