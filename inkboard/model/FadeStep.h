// The fading pen's pulse: each tick of the canvas's fade timer turns the
// phase by 10 degrees and sets the stroke's alpha from it; after 3 s the
// stroke goes at the next tick whose alpha is 0.
#pragma once

#include <cstdint>

namespace inkboard {

class Page;

constexpr std::int64_t kFadeLifeMs = 3000;

struct FadeState {
    std::int64_t start = 0;  // milliseconds, when the stroke was finished
    int phase = 0;           // degrees
};

int fadeAlpha(int phaseDegrees);

// One tick at time now: true while the stroke keeps fading (its alpha set
// on the page, when there is one); false when the stroke should go now.
bool fadeTick(FadeState& state, std::int64_t now, Page* page);

}  // namespace inkboard
