// PlayerPacing: the media player's picture arithmetic. How large a picture is
// shown on the screen, and how long the display thread waits before showing
// a decoded picture so that it meets its sound; with the characters the
// thread writes to standard output as a trace of its timing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FittedSize {
    int width = 0;
    int height = 0;
    bool operator==(const FittedSize&) const = default;
};

// The largest size with the picture's aspect that fits the screen, each side
// rounded down to even; 0 x 0 for a picture or screen without size.
FittedSize fitToScreen(int width, int height, int screenWidth, int screenHeight);

// Microseconds a picture stays up at the stream's frame rate; 100 ms when the
// rate is unknown or at most one picture a second.
std::int64_t frameDurationUs(double frameRate);

struct FramePace {
    std::int64_t sleepUs = 0;
    // "@": the picture was late already when decoded; "X": the video runs
    // more than 0.3 s ahead of the sound; "O": it lags more than 0.3 s.
    std::string trace;
};

// The wait before a picture is shown. decodeUs is what its decoding took,
// lastRenderUs what scaling and handing over the previous one took; avDiff
// is the picture's time minus the sound's now (no value without sound).
FramePace paceFrame(std::int64_t frameDuration, std::int64_t decodeUs, std::int64_t lastRenderUs,
                    std::optional<std::int64_t> avDiff);

// The display thread's timetable. Each picture is due one frame duration
// after the one before, counted from when that one was due, so nothing the
// thread spends between pictures (decoding, waiting for a packet, a late
// hand-over) is lost and the pictures do not fall behind bit by bit; a late
// picture is made up by the next ones, up to kMaxCatchUpUs. With sound, each
// picture in the band where the sync rule leaves the wait alone (up to
// 150 ms either way) moves the timetable an eighth of the way to when its
// sound is heard, so the pictures follow the sound's clock instead of keeping
// whatever distance they started with. Beyond the band, paceFrame's table
// decides as before.
class PictureTimetable {
public:
    static constexpr std::int64_t kMaxCatchUpUs = 250000;
    static constexpr std::int64_t kMaxFirstWaitUs = 500000;
    static constexpr int kPullDivisor = 8;

    explicit PictureTimetable(std::int64_t frameDuration) : frameDuration_(frameDuration) {}
    // The wait for a picture decoded by nowUs; avDiff as for paceFrame;
    // handOverUs what scaling and handing over the last picture took (a
    // picture is seen that much after its wait). The first picture (after a
    // restart) waits for its sound, if any, up to kMaxFirstWaitUs, else not
    // at all.
    FramePace next(std::int64_t nowUs, std::optional<std::int64_t> avDiff, std::int64_t handOverUs = 0);
    // After a pause or a seek the next picture starts the timetable afresh.
    void restart() { lastDueUs_.reset(); }

private:
    std::int64_t frameDuration_;
    std::optional<std::int64_t> lastDueUs_;
};

// Where a picture of the video's size is shown in an area of the window's
// size: fitted, keeping its aspect, and centred.
struct ShownRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool contains(int x, int y) const { return x >= left && y >= top && x < left + width && y < top + height; }
};
ShownRect shownRect(int areaWidth, int areaHeight, int videoWidth, int videoHeight);
