// The fading pen's pulse (see FadeStep.h).
#include "FadeStep.h"

#include <cmath>

#include "Geometry.h"
#include "Page.h"

namespace inkboard {

int fadeAlpha(int phaseDegrees)
{
    // Phase 0 gives 255, phase 90 gives about 127 and phase 180 gives 0.
    return static_cast<int>((std::cos(degreesToRadians(phaseDegrees)) + 1) * 0.5 * 255);
}

bool fadeTick(FadeState& state, std::int64_t now, Page* page)
{
    const std::int64_t elapsed = now - state.start;
    // Since the phase climbs by 10 from 0, it reaches 180 modulo 360 every 36 ticks. Once 3 s have
    // passed, the stroke goes at the next such tick.
    if (elapsed > kFadeLifeMs && state.phase % 360 == 180) return false;
    state.phase += 10;
    if (page) page->setFadingAlpha(fadeAlpha(state.phase));
    return true;
}

}  // namespace inkboard
