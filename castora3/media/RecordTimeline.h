// RecordTimeline: the clock of one recording. Frame times count the
// microseconds since the start minus the time spent paused, so the frames
// after a resume continue right after those before the pause; and every time
// handed out exceeds the one before, so a frame racing a pause, or a clock
// that steps back, never gives the muxer a time it refuses. placeSound puts
// the sound on the same clock.
#pragma once

#include <cstdint>
#include <mutex>

#include "ScreenEncoder.h"

// Where a block of sound goes in the audio track. The block ends where it
// arrived on the recording's clock: sound reaches the recorder only after it
// was made. The track is allowed to run a little behind that (blocks that
// arrive late, in a bunch, catch up by themselves) and very little ahead (so
// it ends with the picture); beyond either, the block is put where it
// arrived: silence fills a gap, and sound that would land on what the track
// already holds, or before the start, is cut from the block's front.
struct SoundPlacement {
    std::int64_t silenceUs = 0;  // to add before the block
    std::int64_t skipUs = 0;     // to cut from the block's front
};

constexpr std::int64_t kSoundBehindUs = 150000;
constexpr std::int64_t kSoundAheadUs = 40000;

// While no sound comes (a phone that falls quiet or has not spoken yet, a
// source that stalls or has not begun), the track is kept this far behind
// the clock with silence as time passes, so that neither the next block nor
// the stop ever finds more than a moment to fill. It stays behind by more
// than the slack and a block's length, so the sound that comes next still
// goes exactly where it arrived.
constexpr std::int64_t kKeepUpLagUs = 1000000;

// The silence that brings a track holding trackUs up to kKeepUpLagUs behind
// elapsedUs; 0 when it is closer than that.
std::int64_t keepUpSilenceUs(std::int64_t trackUs, std::int64_t elapsedUs);

// trackUs: what the track holds; arrivedUs: the recording's clock when the
// block came (its end); first: nothing was placed yet, so the block goes
// exactly where it arrived.
SoundPlacement placeSound(std::int64_t trackUs, std::int64_t lengthUs, std::int64_t arrivedUs, bool first);

class RecordTimeline {
public:
    // A new recording starts at nowUs, not paused.
    void start(std::int64_t nowUs);
    // False when already paused (or resumed): nothing changes then.
    bool pause(std::int64_t nowUs);
    bool resume(std::int64_t nowUs);
    bool paused() const;
    std::int64_t pausedTotalUs() const;
    // The clock at the start.
    std::int64_t startUs() const;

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
