// RecordTimeline: the clock of one recording's video. Frame times count the
// microseconds since the start minus the time spent paused, so the frames
// after a resume continue right after those before the pause; and every time
// handed out exceeds the one before, so a frame racing a pause, or a clock
// that steps back, never gives the muxer a time it refuses.
#pragma once

#include <cstdint>
#include <mutex>

#include "ScreenEncoder.h"

class RecordTimeline {
public:
    // A new recording starts at nowUs, not paused.
    void start(std::int64_t nowUs);
    // False when already paused (or resumed): nothing changes then.
    bool pause(std::int64_t nowUs);
    bool resume(std::int64_t nowUs);
    bool paused() const;
    std::int64_t pausedTotalUs() const;

    // Microseconds recorded by nowUs: the time since the start without the
    // pauses (standing still while paused); never negative.
    std::int64_t elapsedUs(std::int64_t nowUs) const;

    // The time of a frame taken at nowUs, in units of timeBase, cut toward
    // zero; while paused the clock stands at the pause's start. Always
    // greater than the last time returned.
    std::int64_t frameTime(std::int64_t nowUs, EncoderTimeBase timeBase);

private:
    std::int64_t elapsedLocked(std::int64_t nowUs) const;

    mutable std::mutex lock_;  // leaf lock: guards every field below
    std::int64_t startUs_ = 0;
    std::int64_t pausedTotalUs_ = 0;
    std::int64_t pauseStartUs_ = 0;
    bool paused_ = false;
    bool anyFrame_ = false;
    std::int64_t lastTime_ = 0;
};
