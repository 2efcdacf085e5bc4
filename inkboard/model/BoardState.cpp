// Library-wide state of the whiteboard (see BoardState.h).
#include "BoardState.h"

#include "Picture.h"

namespace inkboard {

// Both handles stay 0 until their window is known.
std::atomic<std::uint64_t> boardHandle{0};
std::atomic<std::uint64_t> ownerHandle{0};
std::atomic<int> topMost{1};
std::atomic<std::uint32_t> boardBackground{kDefaultBackground};
std::atomic<int> canvasWidth{0};
std::atomic<int> canvasHeight{0};

namespace {
// A plain struct rather than an atomic: it is written only at library start and end.
SharedPictures pictures;
// The codec pointer is atomic, so setting it on one thread and reading it on another is not a data
// race.
std::atomic<const PictureCodec*> codec{nullptr};
}  // namespace

SharedPictures& sharedPictures() { return pictures; }

void setPictureCodec(const PictureCodec* c) { codec.store(c); }
const PictureCodec* pictureCodec() { return codec.load(); }

}  // namespace inkboard
