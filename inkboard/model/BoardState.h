// Library-wide state of the whiteboard. The exports run on any thread and
// read these words without a lock, so each is an atomic of its own; the
// pictures are set once at library start, before any window exists, and
// cleared at its end, after the last window is gone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace inkboard {

class Picture;

// The board window's message id (0 until its initialisation ends) and the
// owner's (0 until setOwner): plat::WindowId values.
extern std::atomic<std::uint64_t> boardHandle;
extern std::atomic<std::uint64_t> ownerHandle;
extern std::atomic<int> topMost;                     // 1: above all normal windows
extern std::atomic<std::uint32_t> boardBackground;   // 0x00BBGGRR, read at every render
extern std::atomic<int> canvasWidth;                 // the canvas's client size at its
extern std::atomic<int> canvasHeight;                // last buffer rebuild: the page size

constexpr std::uint32_t kDefaultBackground = 0x0043452D;

struct SharedPictures {
    const Picture* rotateIcon = nullptr;
    std::array<const Picture*, 10> stampImages{};
    std::array<const Picture*, 6> textureImages{};
};

// Read on the user-interface thread and by the export worker while the
// library lives; written only at library start and end.
SharedPictures& sharedPictures();

}  // namespace inkboard
