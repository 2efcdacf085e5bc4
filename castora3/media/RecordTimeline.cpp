// RecordTimeline: pause bookkeeping, strictly rising frame times, and the
// placement of sound on the same clock.
#include "RecordTimeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

// Every field is reset, anyFrame_ included, so the first frame of a new recording is not forced
// past the last time handed out in the one before.
void RecordTimeline::start(std::int64_t nowUs)
{
    std::lock_guard<std::mutex> guard(lock_);
    startUs_ = nowUs;
    pausedTotalUs_ = 0;
    pauseStartUs_ = 0;
    paused_ = false;
    anyFrame_ = false;
    lastTime_ = 0;
}

bool RecordTimeline::pause(std::int64_t nowUs)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A second pause returns here, so pauseStartUs_ stays at the first pause and the paused span
    // counts from it.
    if (paused_)
        return false;
    pauseStartUs_ = nowUs;
    paused_ = true;
    return true;
}

bool RecordTimeline::resume(std::int64_t nowUs)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!paused_)
        return false;
    // A clock that stepped back during the pause adds nothing rather than
    // taking time away.
    pausedTotalUs_ += std::max<std::int64_t>(0, nowUs - pauseStartUs_);
    paused_ = false;
    return true;
}

bool RecordTimeline::paused() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return paused_;
}

std::int64_t RecordTimeline::startUs() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return startUs_;
}

std::int64_t RecordTimeline::pausedTotalUs() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pausedTotalUs_;
}

std::int64_t RecordTimeline::elapsedUs(std::int64_t nowUs) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return elapsedLocked(nowUs);
}

std::int64_t RecordTimeline::elapsedLocked(std::int64_t nowUs) const
{
    // While paused the clock stands at the pause's start; the min also keeps a nowUs earlier than
    // that start from being used as it is.
    const std::int64_t clock = paused_ ? std::min(nowUs, pauseStartUs_) : nowUs;
    return std::max<std::int64_t>(0, clock - startUs_ - pausedTotalUs_);
}

std::int64_t RecordTimeline::frameTime(std::int64_t nowUs, EncoderTimeBase timeBase)
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::int64_t elapsedUs = elapsedLocked(nowUs);
    // Microseconds to time-base units, rounded down; with 1/90000, 1,000,000 us gives 1,000,000 x
    // 90000 / (1 x 1,000,000) = 90000.
    std::int64_t time = av_rescale_rnd(elapsedUs, timeBase.den, static_cast<std::int64_t>(timeBase.num) * 1000000,
                                       AV_ROUND_DOWN);
    // With 1/30, frames at 10 ms and 20 ms both give 0; the second is raised to 1.
    if (anyFrame_ && time <= lastTime_)
        time = lastTime_ + 1;
    anyFrame_ = true;
    lastTime_ = time;
    return time;
}

SoundPlacement placeSound(std::int64_t trackUs, std::int64_t lengthUs, std::int64_t arrivedUs, bool first)
{
    // Positive: the block, appended, would start before where it belongs.
    const std::int64_t behindUs = (arrivedUs - lengthUs) - trackUs;
    SoundPlacement placement;
    // With a track of 1,000,000 us, a 20,000 us block arriving at 1,200,000: behind is 180,000,
    // above 150,000, so 180,000 of silence; a first block takes any gap.
    if (behindUs > (first ? 0 : kSoundBehindUs))
        placement.silenceUs = behindUs;
    else if (behindUs < (first ? 0 : -kSoundAheadUs))
        placement.skipUs = std::min(-behindUs, std::max<std::int64_t>(lengthUs, 0));
    return placement;
}

std::int64_t keepUpSilenceUs(std::int64_t trackUs, std::int64_t elapsedUs)
{
    // At 3,000,000 elapsed with 1,500,000 held, 500,000 of silence.
    return std::max<std::int64_t>(0, elapsedUs - kKeepUpLagUs - trackUs);
}
