// PlayerPacing: see PlayerPacing.h.
#include "PlayerPacing.h"

#include <algorithm>
#include <cmath>

FittedSize fitToScreen(int width, int height, int screenWidth, int screenHeight)
{
    if (width <= 0 || height <= 0 || screenWidth <= 0 || screenHeight <= 0)
        return {};
    // The scale is taken in single precision, as the pictures were always sized.
    const float sx = static_cast<float>(static_cast<double>(screenWidth) / width);
    const float sy = static_cast<float>(static_cast<double>(screenHeight) / height);
    const double s = std::min(sx, sy);
    const int w = static_cast<int>(std::trunc(width * s)) & ~1;
    const int h = static_cast<int>(std::trunc(height * s)) & ~1;
    return {w, h};
}

std::int64_t frameDurationUs(double frameRate)
{
    if (std::isfinite(frameRate) && frameRate > 1.0)
        return static_cast<std::int64_t>(1000000.0 / frameRate);
    return 100000;
}

FramePace paceFrame(std::int64_t frameDuration, std::int64_t decodeUs, std::int64_t lastRenderUs,
                    std::optional<std::int64_t> avDiff)
{
    FramePace pace;
    std::int64_t delay = frameDuration - decodeUs - lastRenderUs;
    if (delay <= 0) {
        delay = 0;
        pace.trace += '@';
    }
    if (!avDiff) {
        pace.sleepUs = delay;
        return pace;
    }
    const std::int64_t diff = *avDiff;
    if (diff > 300000) {
        pace.sleepUs = frameDuration + 2 * delay;
        pace.trace += 'X';
    } else if (diff > 150000) {
        pace.sleepUs = static_cast<std::int64_t>(1.5 * static_cast<double>(delay));
    } else if (diff >= -150000) {
        pace.sleepUs = delay;
    } else if (diff >= -300000) {
        pace.sleepUs = delay / 2;
    } else {
        pace.sleepUs = 0;
        pace.trace += 'O';
    }
    return pace;
}

FramePace PictureTimetable::next(std::int64_t nowUs, std::optional<std::int64_t> avDiff, std::int64_t handOverUs)
{
    // When the picture's sound is heard, less what showing it takes.
    const std::optional<std::int64_t> soundDue =
        avDiff ? std::optional<std::int64_t>(*avDiff - handOverUs) : std::nullopt;
    if (!lastDueUs_) {
        FramePace first;
        first.sleepUs = soundDue ? std::clamp<std::int64_t>(*soundDue, 0, kMaxFirstWaitUs) : 0;
        lastDueUs_ = nowUs + first.sleepUs;
        return first;
    }
    std::int64_t delay = std::max(*lastDueUs_ + frameDuration_ - nowUs, -kMaxCatchUpUs);
    if (avDiff && *avDiff >= -150000 && *avDiff <= 150000)
        delay += (*soundDue - delay) / kPullDivisor;
    // The table's wait in the band is the delay itself (none when late):
    // frame duration - (frame duration - delay) - 0.
    const FramePace pace = paceFrame(frameDuration_, frameDuration_ - delay, 0, avDiff);
    // A picture the table moved sets the timetable where it was shown; one
    // that is late keeps it, to be made up.
    lastDueUs_ = nowUs + (pace.sleepUs == std::max<std::int64_t>(delay, 0) ? delay : pace.sleepUs);
    return pace;
}

ShownRect shownRect(int areaWidth, int areaHeight, int videoWidth, int videoHeight)
{
    if (areaWidth <= 0 || areaHeight <= 0 || videoWidth <= 0 || videoHeight <= 0)
        return {};
    const double s = std::min(static_cast<double>(areaHeight) / videoHeight, static_cast<double>(areaWidth) / videoWidth);
    ShownRect rect;
    rect.width = static_cast<int>(std::trunc(videoWidth * s));
    rect.height = static_cast<int>(std::trunc(videoHeight * s));
    rect.left = (areaWidth - rect.width) / 2;
    rect.top = (areaHeight - rect.height) / 2;
    return rect;
}
