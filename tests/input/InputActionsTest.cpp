// Pointer and key actions: rounding, the mouse table with the absolute scaling,
// the key routes by overlay state and the modifiers of MsgKeyEventEx.
#include "Fakes.h"
#include "net/InputActions.h"
#include "platform/testing/RecordingDevices.h"
#include "ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace castora3;
using plat::KeyInput;
using plat::MouseInput;

namespace {

// Short aliases for the platform mouse flags so the expected tables fit; an absolute event carries
// ABS ORed into its action flag.
constexpr unsigned MOVE = plat::kMouseMove, ABS = plat::kMouseAbsolute, LDOWN = plat::kMouseLeftDown,
                   LUP = plat::kMouseLeftUp, RDOWN = plat::kMouseRightDown, RUP = plat::kMouseRightUp,
                   WHEEL = plat::kMouseWheel;

// Members are built in declaration order, so actions comes last and the injector (a 1920x1080
// screen) and both fakes already exist when it takes them.
struct InputFixture : ::testing::Test {
    plat::testing::RecordingInjector injector{{1920, 1080}};
    RecordingDialog dialog;
    RecordingWindows windows;
    InputActions actions{injector, dialog, windows};
};

// Press then release; the second field is true on release.
std::vector<KeyInput> tap(std::uint16_t key) {
    return {{key, false}, {key, true}};
}

// Modifier down, key down, modifier up, key up: the modifier is let go before the key.
std::vector<KeyInput> combo(std::uint16_t key, std::uint16_t mod) {
    return {{mod, false}, {key, false}, {mod, true}, {key, true}};
}

}  // namespace

// Positive values round half up (0.5 to 1, 2.5 to 3), while negative ones only lose their fraction
// (-0.6 to 0, -1.7 to -1, -2.5 to -2).
TEST(RoundToInt, CutsTowardZeroThenRoundsHalfUp) {
    const std::pair<float, int> cases[] = {
        {0.0f, 0}, {0.4f, 0}, {0.5f, 1}, {1.49f, 1}, {2.5f, 3}, {-0.5f, 0}, {-0.6f, 0}, {-1.7f, -1}, {-2.5f, -2},
    };
    for (auto [in, out] : cases) EXPECT_EQ(roundToInt(in), out) << in;
}

// NaN gives 0, and any magnitude past 32767, infinities included, is held to plus or minus 32767;
// the bound is symmetric, so -1e10 gives -32767, not -32768.
TEST(RoundToInt, PhoneCoordinatesAreBoundedBeforeRounding) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {
        {std::nan(""), 0}, {0.5, 1}, {1e10, 32767}, {-1e10, -32767}, {inf, 32767}, {-inf, -32767}, {32767.4, 32767},
    };
    for (auto [in, out] : cases) EXPECT_EQ(phoneCoordinate(in), out) << in;
}

// Each pixel is scaled to the 0..65535 absolute range with truncating integer division and must
// come back exactly, including two pixels past each edge; for example, 1919 on a 1920 extent gives
// 1919*65535/1920 = 65500. ASSERT_EQ ends the test at the first miss instead of reporting
// thousands.
TEST(AbsoluteScaling, EveryPixelOfCommonScreensComesBackExactly) {
    for (auto [w, h] : {std::pair{1920, 1080}, {1280, 800}, {1366, 768}, {3840, 2160}, {7680, 4320}}) {
        for (int extent : {w, h})
            for (int p = -2; p <= extent + 1; ++p)
                ASSERT_EQ(plat::absoluteToPixel(std::int64_t{p} * 65535 / extent, extent), p) << extent << " " << p;
    }
}

// Action codes as the table shows them: 1 click, 2 double click, 3 right click, 4 move, 5 wheel; 0
// and 6 inject nothing.
TEST_F(InputFixture, MouseActions) {
    struct Case {
        int action;
        bool absolute;
        int x, y;
        std::vector<MouseInput> expected;
    };
    // An absolute click is move, down, move, up, all at the scaled point; a relative click ignores
    // x and y and injects no move, and a relative move of 0,0 injects nothing. Worked numbers:
    // 960*65535/1920 = 32767.5, truncated to 32767, and -32767*65535/1080 truncates toward zero to
    // -1988319. The wheel takes its delta from y, held to plus or minus 120 (300 to 120, -121 to
    // -120), never gets ABS, and passes smaller steps such as 60 unchanged.
    const Case cases[] = {
        // absolute click at the far corner of 1920x1080
        {1, true, 1919, 1079, {{MOVE | ABS, 65500, 65474}, {LDOWN | ABS, 65500, 65474}, {MOVE | ABS, 65500, 65474},
                               {LUP | ABS, 65500, 65474}}},
        {1, true, 0, 0, {{MOVE | ABS, 0, 0}, {LDOWN | ABS, 0, 0}, {MOVE | ABS, 0, 0}, {LUP | ABS, 0, 0}}},
        {1, false, 7, 9, {{LDOWN, 0, 0}, {LUP, 0, 0}}},
        {2, false, 0, 0, {{LDOWN, 0, 0}, {LUP, 0, 0}, {LDOWN, 0, 0}, {LUP, 0, 0}}},
        {3, false, 0, 0, {{RDOWN, 0, 0}, {RUP, 0, 0}}},
        {4, false, 1, 0, {{MOVE, 1, 0}}},
        {4, false, 0, 0, {}},
        {4, true, 960, 540, {{MOVE | ABS, 32767, 32767}}},
        // the scaling is not clamped: a point beyond the screen stays beyond it
        {4, true, 32767, -32767, {{MOVE | ABS, 1118429, -1988319}}},
        {5, true, 0, 300, {{WHEEL, 0, 0, 120}}},
        {5, false, 0, -120, {{WHEEL, 0, 0, -120}}},
        {5, false, 0, -121, {{WHEEL, 0, 0, -120}}},
        {5, false, 0, 60, {{WHEEL, 0, 0, 60}}},
        {0, true, 5, 5, {}},
        {6, true, 5, 5, {}},
    };
    for (const Case& c : cases) {
        // Cleared per case so each comparison sees only that case's injections.
        injector.reset();
        actions.mouseEvent(c.action, c.absolute, c.x, c.y);
        EXPECT_EQ(injector.mouse(), c.expected) << "action " << c.action << " at " << c.x << "," << c.y;
    }
    // With the default flags, spot mode is off and no mouse action posts to the dialog.
    EXPECT_TRUE(dialog.posts.empty());
}

TEST_F(InputFixture, MoveInSpotModeMovesTheSpotlightInstead) {
    dialog.flags.spotMode = true;
    // A relative move in spot mode is posted instead of injected.
    actions.mouseEvent(4, false, 3, -2);
    EXPECT_TRUE(injector.injections().empty());
    // The w value is 5; l holds dx in the high 16 bits and dy as a 16-bit two's complement low
    // half: 3 gives 0x0003 and -2 gives 0xFFFE.
    ASSERT_EQ(dialog.posts, (std::vector<Post>{{WM_SPOT_COMMAND, 5, 0x0003FFFE}}));
    // Clicks are never the spotlight's.
    actions.mouseEvent(1, false, 0, 0);
    // A click is still injected as down and up, with no move.
    EXPECT_EQ(injector.mouse().size(), 2u);
}

// In brush mode, injection comes first, and the pen then gets the cursor position read back
// afterwards.
TEST_F(InputFixture, BrushModeHandsThePointerToThePenAfterInjecting) {
    dialog.flags.brushMode = true;
    injector.setCursor(100, 200);
    // From the cursor at 100,200, a relative move of 5,-3 sends 105,197 to the pen.
    actions.mouseEvent(4, false, 5, -3);   // relative: the pen is where the pointer now is
    actions.mouseEvent(1, false, 0, 0);    // clicks stay out of the pen
    // Motion codes: 0 is press (down=true), 2 is drag and 1 is release (up=true); the relative
    // drag of 1,1 after the press at 10,20 sends 11,21.
    actions.motionEvent(0, true, 10, 20);  // press
    actions.motionEvent(2, false, 1, 1);   // relative drag
    actions.motionEvent(2, true, 11, 21);  // drag
    actions.motionEvent(1, true, 12, 22);  // release
    EXPECT_EQ(dialog.pointers, (std::vector<PointerSend>{
                                   {105, 197, false, false},
                                   {10, 20, false, true},
                                   {11, 21, false, false},
                                   {11, 21, false, false},
                                   {12, 22, true, false},
                               }));
    // The pen goes down on the motion press and up on the release; the click toggles nothing.
    EXPECT_EQ(dialog.penDowns, (std::vector<bool>{true, false}));
}

// Without brush mode, nothing reaches the pointer sends, yet press and release still set the pen
// state; code 7 does nothing.
TEST_F(InputFixture, MotionWithoutBrushInjectsOnlyAndMovesToTheCornerAtZero) {
    actions.motionEvent(2, true, 0, 0);
    actions.motionEvent(0, false, 0, 0);
    actions.motionEvent(1, false, 0, 0);
    actions.motionEvent(7, false, 0, 0);
    // Only the absolute drag carries a move; the relative press and release inject bare button
    // flags.
    EXPECT_EQ(injector.mouse(), (std::vector<MouseInput>{{MOVE | ABS, 0, 0}, {LDOWN, 0, 0}, {LUP, 0, 0}}));
    EXPECT_TRUE(dialog.pointers.empty());
    EXPECT_EQ(dialog.penDowns, (std::vector<bool>{true, false}));
}

// Each case sets the overlay flags, whether the painter is open and whether the single photo is
// shown, then lists the keys, window calls and posts expected from one code.
TEST_F(InputFixture, KeyRoutesFollowWhatIsShown) {
    struct Case {
        const char* name;
        int code;
        UiFlags flags;
        bool painter, simpleShown;
        std::vector<KeyInput> keys;
        std::vector<std::string> calls;
        std::vector<Post> posts;
    };
    // The aggregates set UiFlags positionally; spotGlass sets the first member (the spotMode used
    // above) and the third.
    const UiFlags none{}, glass{false, false, true}, wall{false, false, false, true},
        simple{false, false, false, false, true}, spotGlass{true, false, true};
    // Precedence as the cases show it: with the painter open, page up goes to nextPage even when
    // the wall flag is set; the spotlight beats the magnifier, and the magnifier beats an open
    // painter. Codes that are unmapped or 256 and above inject nothing. The single-photo route
    // needs both the flag and the shown view; otherwise zoom falls back to Ctrl with Add or
    // Subtract.
    const Case cases[] = {
        {"up", 19, none, false, false, tap(0x26), {}, {}},
        {"enter", 66, none, false, false, tap(0x0D), {}, {}},
        {"not in table", 23, none, false, false, {}, {}, {}},
        {"above table", 256, none, false, false, {}, {}, {}},
        {"paste", 250, none, false, false, combo(vk::KEY_V, vk::CONTROL), {}, {}},
        {"page up, nothing open", 92, none, false, false, tap(vk::PRIOR), {}, {}},
        {"page up, board open", 92, wall, true, false, tap(vk::PRIOR), {"nextPage 0"}, {}},
        {"page down, photo wall", 93, wall, false, false, tap(vk::NEXT), {"photoWallStep 1"}, {}},
        {"close, nothing open", 253, none, false, false, combo(vk::F4, vk::MENU), {}, {}},
        {"close, board open", 253, wall, true, false, {}, {}, {{WM_SHOW_PHOTO, 0, 0}}},
        {"close, photo wall", 253, wall, false, false, {}, {"photoWallShow 0"}, {}},
        {"zoom in, spotlight", 254, spotGlass, true, false, {}, {}, {{WM_SPOT_COMMAND, 4, 1}}},
        {"zoom out, magnifier", 255, glass, true, false, {}, {"zoomGlass -0.1"}, {}},
        {"zoom in, board", 254, none, true, false, {}, {"imageZoom 1"}, {}},
        {"zoom in, single photo shown", 254, simple, false, true, {}, {"simplePhotoZoom 1"}, {}},
        {"zoom in, single photo hidden", 254, simple, false, false, combo(vk::ADD, vk::CONTROL), {}, {}},
        {"zoom in, view shown but setting off", 254, none, false, true, combo(vk::ADD, vk::CONTROL), {}, {}},
        {"zoom out, nothing", 255, none, false, false, combo(vk::SUBTRACT, vk::CONTROL), {}, {}},
    };
    // The fixture is shared by the loop, so every piece of state is cleared or set again for each
    // case.
    for (const Case& c : cases) {
        injector.reset();
        dialog.posts.clear();
        windows.calls.clear();
        dialog.flags = c.flags;
        windows.painterOpen = c.painter;
        windows.simplePhotoShown = c.simpleShown;
        actions.keyEvent(c.code);
        EXPECT_EQ(injector.keys(), c.keys) << c.name;
        EXPECT_EQ(windows.calls, c.calls) << c.name;
        EXPECT_EQ(dialog.posts, c.posts) << c.name;
    }
}

// Modifiers go down in the order shift, ctrl, alt and come up in reverse, and the key itself is
// released last.
TEST_F(InputFixture, KeyEventExPressesEachModifier) {
    constexpr std::uint16_t A = 0x41;
    struct Case {
        int code;
        bool shift, ctrl, alt;
        std::vector<KeyInput> keys;
    };
    const Case cases[] = {
        {A, false, false, false, tap(A)},
        {0x10041, false, false, false, tap(A)},  // only the low 16 bits are a key
        {A, true, false, false, combo(A, vk::SHIFT)},
        {A, false, true, false, combo(A, vk::CONTROL)},
        {A, false, false, true, combo(A, vk::MENU)},
        {A, false, true, true, {{vk::CONTROL, false}, {vk::MENU, false}, {A, false}, {vk::MENU, true}, {vk::CONTROL, true}, {A, true}}},
        {A, true, true, true,
         {{vk::SHIFT, false}, {vk::CONTROL, false}, {vk::MENU, false}, {A, false},
          {vk::MENU, true}, {vk::CONTROL, true}, {vk::SHIFT, true}, {A, true}}},
        // Alt+F4 alone is the close route; with shift it is just keys
        {vk::F4, false, false, true, combo(vk::F4, vk::MENU)},
        {vk::F4, true, false, true, {{vk::SHIFT, false}, {vk::MENU, false}, {vk::F4, false}, {vk::MENU, true}, {vk::SHIFT, true}, {vk::F4, true}}},
    };
    // Only injector is reset here; the painter stays closed, so the Alt+F4 cases stay plain keys.
    for (const Case& c : cases) {
        injector.reset();
        actions.keyEventEx(c.code, c.shift, c.ctrl, c.alt);
        EXPECT_EQ(injector.keys(), c.keys) << c.code << c.shift << c.ctrl << c.alt;
    }
    // A chord is one injection, a plain key two.
    injector.reset();
    actions.keyEventEx(A, true, true, false);
    // The shift and ctrl chord's six key inputs arrive as one injection.
    EXPECT_EQ(injector.injections().size(), 1u);
}

// Alt+F4 through keyEventEx takes the same close route as code 253 once the painter is open.
TEST_F(InputFixture, AltF4WithTheBoardOpenClosesTheBoardInstead) {
    windows.painterOpen = true;
    actions.keyEventEx(vk::F4, false, false, true);
    EXPECT_TRUE(injector.keys().empty());
    EXPECT_EQ(dialog.posts, (std::vector<Post>{{WM_SHOW_PHOTO, 0, 0}}));
}

TEST_F(InputFixture, PasteKeysAreFourInjections) {
    actions.pasteKeys();
    const auto all = injector.injections();
    ASSERT_EQ(all.size(), 4u);
    // Unlike combo, paste uses the left control key and releases V before control, each of the
    // four as its own injection.
    EXPECT_EQ(injector.keys(), (std::vector<KeyInput>{{vk::LCONTROL, false}, {vk::KEY_V, false}, {vk::KEY_V, true},
                                                      {vk::LCONTROL, true}}));
}
