// The player's arithmetic as tables: picture sizes, frame pacing with its
// traces, the display thread's timetable, and what input on the player tells
// the phones.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <limits>
#include <vector>

#include "media/PlayerInput.h"
#include "media/PlayerPacing.h"
#include "platform/Input.h"

namespace {

// The picture is scaled by the smaller of the two screen-to-picture ratios, and each side is then
// cut down to an even number. For 720x1280 on 1280x800 the ratio is 800/1280 = 0.625, which gives
// 450x800. For 641x480 the ratio is 800/480; 641 times that is 1068.3, which gives 1068, and
// 799.99 becomes 799 and then 798. A zero on any input gives {0, 0}.
TEST(PlayerPacing, FitToScreenKeepsTheAspectAndEvenSides)
{
    struct Case {
        int width, height, screenWidth, screenHeight;
        FittedSize fitted;
    };
    const Case cases[] = {
        {1280, 720, 1920, 1080, {1920, 1080}},
        {1000, 1000, 1920, 1080, {1080, 1080}},
        {1920, 1080, 1920, 1080, {1920, 1080}},
        {1001, 1000, 1920, 1080, {1080, 1080}},  // 1081.08 wide: rounded down to even
        {720, 1280, 1280, 800, {450, 800}},
        // The scale 800 / 480 in single precision is a hair under 5/3: 799.99 high.
        {641, 480, 1280, 800, {1068, 798}},
        {0, 720, 1920, 1080, {0, 0}},
        {1280, 0, 1920, 1080, {0, 0}},
        {1280, 720, 0, 0, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitToScreen(c.width, c.height, c.screenWidth, c.screenHeight), c.fitted)
            << c.width << "x" << c.height << " on " << c.screenWidth << "x" << c.screenHeight;
}

// The duration is one million divided by the rate, with the fraction dropped, so 29.97 gives
// 33366.7 and then 33366. Rates of 1 or less, zero, NaN and infinity all give the fallback of
// 100000.
TEST(PlayerPacing, FrameDurationFallsBackToATenthOfASecond)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::int64_t> cases[] = {
        {30.0, 33333}, {25.0, 40000}, {29.97, 33366}, {1.0, 100000}, {0.5, 100000}, {0.0, 100000}, {nan, 100000},
        {inf, 100000},
    };
    for (const auto& [rate, duration] : cases)
        EXPECT_EQ(frameDurationUs(rate), duration) << rate;
}

// Compared with the 30000 base wait, the table shows a 0.2 or 0.3 s lead making the wait one and a
// half times as long (45000) and a 0.2 or 0.3 s lag halving it (15000), while 0.15 s either way
// leaves it alone. At 0.4 s ahead the wait becomes a whole picture plus twice the base wait,
// marked "X". At 0.4 s behind the wait is zero, marked "O". When decoding overruns the picture,
// the base wait drops to zero and "@" is added: in the late-and-ahead case that makes 40000 + 2 *
// 0.
TEST(PlayerPacing, SyncRuleAndItsTraces)
{
    // 40 ms pictures, 5 ms decoding and 5 ms for the last hand-over: 30 ms to wait.
    struct Case {
        const char* what;
        std::int64_t decodeUs;
        std::optional<std::int64_t> diff;
        std::int64_t sleepUs;
        const char* trace;
    };
    const Case cases[] = {
        {"no sound", 5000, std::nullopt, 30000, ""},
        {"0.4 s ahead", 5000, 400000, 40000 + 2 * 30000, "X"},
        {"0.3 s ahead", 5000, 300000, 45000, ""},
        {"0.2 s ahead", 5000, 200000, 45000, ""},
        {"0.15 s ahead", 5000, 150000, 30000, ""},
        {"in step", 5000, 0, 30000, ""},
        {"0.15 s behind", 5000, -150000, 30000, ""},
        {"0.2 s behind", 5000, -200000, 15000, ""},
        {"0.3 s behind", 5000, -300000, 15000, ""},
        {"0.4 s behind", 5000, -400000, 0, "O"},
        {"late, no sound", 50000, std::nullopt, 0, "@"},
        {"late and ahead", 50000, 400000, 40000, "@X"},
        {"late and behind", 36000, -400000, 0, "@O"},
    };
    for (const Case& c : cases) {
        // The arguments are the picture duration, the decoding time, the hand-over cost and the
        // distance to the sound, in that order.
        const FramePace pace = paceFrame(40000, c.decodeUs, 5000, c.diff);
        EXPECT_EQ(pace.sleepUs, c.sleepUs) << c.what;
        EXPECT_EQ(pace.trace, c.trace) << c.what;
    }
}

// The timetable keeps absolute deadlines, starting from a clock of 1000000. In the first case the
// third deadline is 1080000 and now is 1055000, so it waits 25000. That is why time spent between
// calls reduces the next wait instead of being added to it.
TEST(PlayerPacing, TheTimetableLosesNoTimeAndFollowsTheSound)
{
    // 40 ms pictures. Each step: the time since the step before, the
    // picture's distance from its sound, the last hand-over's cost, and the
    // wait the timetable gives.
    struct Step {
        std::int64_t advanceUs;
        std::optional<std::int64_t> diff;
        std::int64_t handOverUs;
        std::int64_t sleepUs;
        const char* trace;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::optional<std::int64_t> noSound;
    const Case cases[] = {
        {"no sound: whatever came between pictures counts",
         {{0, noSound, 0, 0, ""}, {12000, noSound, 0, 28000, ""}, {28000 + 15000, noSound, 0, 25000, ""}}},
        {"no sound: a late picture is made up by the next",
         {{0, noSound, 0, 0, ""}, {55000, noSound, 0, 0, "@"}, {0, noSound, 0, 25000, ""}}},
        {"no sound: after a stall only a quarter second is made up",
         {{0, noSound, 0, 0, ""}, {1000000, noSound, 0, 0, "@"}, {0, noSound, 0, 0, "@"}, {0, noSound, 0, 0, "@"},
          {0, noSound, 0, 0, "@"}, {0, noSound, 0, 0, "@"}, {0, noSound, 0, 0, "@"}, {0, noSound, 0, 0, "@"},
          {0, noSound, 0, 30000, ""}}},
        {"the first picture waits for its sound, less the hand-over",
         {{0, 70000, 5000, 65000, ""}}},
        {"the first picture waits half a second at most", {{0, 900000, 0, 500000, ""}}},
        {"the first picture waits not at all when late", {{0, -60000, 0, 0, ""}}},
        {"in the band an eighth of the distance to the sound is taken up",
         {{0, 0, 0, 0, ""}, {0, 80000, 0, 45000, ""}, {45000, 40000, 0, 40000, ""}}},
        {"beyond the band the sync rule decides",
         {{0, 0, 0, 0, ""}, {0, 400000, 0, 40000 + 2 * 40000, "X"}, {0, -400000, 0, 0, "O"}}},
    };
    for (const Case& c : cases) {
        PictureTimetable timetable(40000);
        std::int64_t now = 1000000;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            now += step.advanceUs;
            const FramePace pace = timetable.next(now, step.diff, step.handOverUs);
            EXPECT_EQ(pace.sleepUs, step.sleepUs) << c.what << ", step " << i;
            EXPECT_EQ(pace.trace, step.trace) << c.what << ", step " << i;
        }
    }
    // A restart (a pause, a seek) makes the next picture the first again.
    PictureTimetable timetable(40000);
    // Called without a hand-over cost. After the restart, the 30 ms distance to the sound becomes
    // the whole wait, as it does for a first picture.
    timetable.next(0, std::nullopt);
    timetable.restart();
    EXPECT_EQ(timetable.next(5000000, 30000).sleepUs, 30000);
}

// A position is mapped relative to the shown picture: (x - left) / width. For example, 690 gives
// 270 / 1080 = 0.25. The right and bottom edges are exclusive, so 1499 maps to 1079/1080 while
// 1500 sends nothing.
TEST(PlayerInputTest, MouseEventMapping)
{
    // A square picture on a 1920 x 1080 window: black borders of 420 left and right.
    const ShownRect square = shownRect(1920, 1080, 1000, 1000);
    EXPECT_EQ(square.left, 420);
    EXPECT_EQ(square.width, 1080);
    const ShownRect none = shownRect(1920, 1080, 0, 0);

    using K = PlayerInputKind;
    struct Case {
        const char* what;
        PlayerInput input;
        ShownRect shown;
        int event;  // -1: nothing is sent
        double x, y;
        Json::UInt mouseDelta;
    };
    const Case cases[] = {
        {"click on the border", {K::LeftDown, 0, 100, 500}, square, -1, 0, 0, 0},
        {"click at the picture's corner", {K::LeftDown, 0, 420, 0}, square, 0x8002, 0.0, 0.0, 0},
        {"double click", {K::LeftDoubleClick, 0, 960, 540}, square, 0x8002, 0.5, 0.5, 0},
        {"move", {K::MouseMove, 0, 690, 270}, square, 0x8001, 0.25, 0.25, 0},
        {"left up", {K::LeftUp, 0, 420, 1079}, square, 0x8004, 0.0, 1079.0 / 1080, 0},
        {"right down", {K::RightDown, 0, 1499, 0}, square, 0x8008, 1079.0 / 1080, 0.0, 0},
        {"right up", {K::RightUp, 0, 1500, 0}, square, -1, 0, 0, 0},  // just past the right edge
        {"vertical wheel", {K::VerticalWheel, 0, 960, 540, -120, kKeyStateShift}, square, 0x8800, 0.5, 0.5,
         0xFF880004u},
        {"horizontal wheel", {K::HorizontalWheel, 0, 960, 540, 120, 0}, square, 0x9000, 0.5, 0.5, 0x00780000u},
        {"wheel on the border", {K::VerticalWheel, 0, 10, 540, 120, 0}, square, -1, 0, 0, 0},
        {"mouse before a picture has a size", {K::LeftDown, 0, 960, 540}, none, -1, 0, 0, 0},
    };
    // A case with event -1 must produce no message. Every other case must produce a type 0 message
    // whose x is stored as a double, even at 0.0.
    for (const Case& c : cases) {
        const auto inner = buildInputEvent(c.input, c.shown);
        if (c.event < 0) {
            EXPECT_FALSE(inner.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(inner.has_value()) << c.what;
        EXPECT_EQ((*inner)["type"].asInt(), 0) << c.what;
        EXPECT_EQ((*inner)["event"].asInt(), c.event) << c.what;
        EXPECT_TRUE((*inner)["x"].isDouble()) << c.what;
        EXPECT_DOUBLE_EQ((*inner)["x"].asDouble(), c.x) << c.what;
        EXPECT_DOUBLE_EQ((*inner)["y"].asDouble(), c.y) << c.what;
        EXPECT_EQ((*inner)["mouseDelta"].asUInt(), c.mouseDelta) << c.what;
    }
}

// The cursor position and the shown rectangle are ignored for keys. Key down sends event 0 and key
// up sends event 2, both with type 1 and the virtual key, and with no x field. A zero virtual key
// sends nothing.
TEST(PlayerInputTest, KeysGoWhereverTheCursorIsAndOnlyWithAVirtualKey)
{
    const ShownRect none;  // no picture, and the cursor far outside it
    for (const auto& [kind, event] : {std::pair{PlayerInputKind::KeyDown, 0}, std::pair{PlayerInputKind::KeyUp, 2}}) {
        PlayerInput key{kind, 0x41, -500, -500};
        const auto inner = buildInputEvent(key, none);
        ASSERT_TRUE(inner.has_value());
        EXPECT_EQ((*inner)["type"].asInt(), 1);
        EXPECT_EQ((*inner)["event"].asInt(), event);
        EXPECT_EQ((*inner)["vk"].asUInt(), 0x41u);
        EXPECT_FALSE(inner->isMember("x"));
        key.virtualKey = 0;
        EXPECT_FALSE(buildInputEvent(key, none).has_value());
    }
}

// Lower-case and upper-case letters give the same upper-case code. Keysyms that have no key of
// their own, such as dead keys and shifted punctuation, give 0.
TEST(PlayerInputTest, KeysymsBecomeTheVirtualKeysTheInjectorTurnsBackIntoThem)
{
    const std::pair<unsigned long, std::uint16_t> cases[] = {
        {XK_a, 'A'},          {XK_Z, 'Z'},          {XK_7, '7'},         {XK_F1, 0x70},       {XK_F12, 0x7B},
        {XK_Return, 0x0D},    {XK_Escape, 0x1B},    {XK_space, 0x20},    {XK_Left, 0x25},     {XK_Shift_L, 0x10},
        {XK_Control_R, 0xA3}, {XK_KP_1, 0x61},      {XK_comma, 0xBC},    {XK_Delete, 0x2E},   {XK_dead_acute, 0},
        {XK_exclam, 0},
    };
    for (const auto& [keysym, vk] : cases)
        EXPECT_EQ(plat::virtualKeyForKeysym(keysym), vk) << std::hex << keysym;
}

}  // namespace
