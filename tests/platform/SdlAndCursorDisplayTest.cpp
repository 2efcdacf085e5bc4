// SDL subsystems counted per user, and the process-wide cursor display counter.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "platform/CursorDisplay.h"
#include "platform/SdlRuntime.h"
#include "platform/testing/RecordingDevices.h"

namespace {

// The subsystem is counted per object. The inner object's end must leave audio running, and only
// the outer object's end turns it off.
TEST(SdlSubsystem, EndingOneUserKeepsTheSubsystemForTheOthers) {
    // The dummy driver lets audio start without any sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        plat::SdlSubsystem first(SDL_INIT_AUDIO);
        ASSERT_TRUE(first.ok()) << first.error();
        {
            plat::SdlSubsystem second(SDL_INIT_AUDIO);
            ASSERT_TRUE(second.ok());
        }
        EXPECT_TRUE(SDL_WasInit(SDL_INIT_AUDIO));
    }
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
}

TEST(CursorDisplay, HiddenBelowZeroAndTheCountIsShared) {
    plat::CursorDisplay& real = plat::cursorDisplay();
    // The count is read, not assumed, because the counter is process-wide and earlier code may
    // have moved it.
    const int start = real.count();
    // Each call returns the new count: false lowers it by one and true raises it by one.
    EXPECT_EQ(real.showCursor(false), start - 1);
    EXPECT_EQ(plat::cursorDisplay().showCursor(false), start - 2);
    EXPECT_EQ(real.showCursor(true), start - 1);
    EXPECT_EQ(real.showCursor(true), start);

    auto fake = std::make_shared<plat::testing::RecordingCursorDisplay>();
    // After installing, cursorDisplay() reaches the fake. Installing nullptr puts the real display
    // back.
    plat::installCursorDisplay(fake);
    plat::cursorDisplay().showCursor(false);
    plat::cursorDisplay().showCursor(true);
    EXPECT_EQ(fake->steps(), (std::vector<bool>{false, true}));
    plat::installCursorDisplay(nullptr);
    EXPECT_EQ(&plat::cursorDisplay(), &real);
}

}  // namespace
