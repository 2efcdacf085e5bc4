// The real devices under the test environment's X server and sound server:
// the pointer lands on the exact pixel, keys reach a window, pasted text is
// readable by another program, screenshots have the screen's size, the arrow
// cursor is replaced and restored, and the master volume follows the phone.
#include "Fakes.h"
#include "net/ActHandler.h"
#include "net/InputActions.h"
#include "net/MessageCatalogue.h"
#include "platform/Clipboard.h"
#include "platform/Cursor.h"
#include "platform/Input.h"
#include "platform/ScreenGrab.h"
#include "platform/Volume.h"

// gtest and Qt before X11: the X headers define macros (None, Bool) that break them.
#include <gtest/gtest.h>
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <poll.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace castora3;
namespace fs = std::filesystem;

namespace {

struct DisplayCloser {
    // Lets unique_ptr close the observer's display connection.
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The view of another X client: what the server really did.
struct Observer {
    // Its own connection to the display named by DISPLAY, kept apart from the injector's.
    std::unique_ptr<Display, DisplayCloser> dpy{XOpenDisplay(nullptr)};
    // Returns the pointer position in root-window coordinates as the server reports it; the other
    // results are discarded.
    std::pair<int, int> pointer() {
        Window root, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned mask;
        XQueryPointer(dpy.get(), DefaultRootWindow(dpy.get()), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }
};

// Runs a shell command and returns its standard output; if popen fails the result is empty.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Waits (bounded) for an event of type on window w.
bool nextEvent(Display* d, int type, XEvent& ev) {
    // At most 100 rounds with a 50 ms poll, about five seconds, before giving up; events of other
    // types are read and discarded.
    for (int i = 0; i < 100; ++i) {
        while (XPending(d)) {
            XNextEvent(d, &ev);
            if (ev.type == type) return true;
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 50);
    }
    return false;
}

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips when no X display is set; after that, creating the injector must succeed.
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        injector = plat::systemInputInjector();
        ASSERT_TRUE(injector);
        // InputActions drives the real injector but the recording dialog and windows.
        actions = std::make_unique<InputActions>(*injector, dialog, windows);
    }
    Observer observer;
    std::shared_ptr<plat::InputInjector> injector;
    RecordingDialog dialog;
    RecordingWindows windows;
    std::unique_ptr<InputActions> actions;
};

}  // namespace

TEST_F(DevicesTest, AbsoluteMovesLandOnTheExactPixel) {
    const plat::ScreenSize s = injector->primaryScreen();
    ASSERT_GT(s.width, 0);
    // All four corners, the centre and two arbitrary points; each absolute move must land on
    // exactly that pixel.
    for (auto [x, y] : {std::pair{0, 0}, {s.width - 1, s.height - 1}, {s.width - 1, 0}, {0, s.height - 1},
                        {637, 411}, {1, 1}, {s.width / 2, s.height / 2}}) {
        actions->sendMouseInput(plat::kMouseMove, true, x, y);
        EXPECT_EQ(observer.pointer(), std::make_pair(x, y));
    }
}

TEST_F(DevicesTest, RelativeMovesAreExactPixels) {
    // An absolute move to 100, 100 then a relative 5, -3 must end at 105, 97, both as the server
    // reports it and as cursorPos reads it.
    actions->mouseEvent(4, true, 100, 100);
    actions->mouseEvent(4, false, 5, -3);
    EXPECT_EQ(observer.pointer(), std::make_pair(105, 97));
    int x = 0, y = 0;
    ASSERT_TRUE(injector->cursorPos(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(105, 97));
}

TEST_F(DevicesTest, TypedKeysReachTheFocusedWindow) {
    Display* d = observer.dpy.get();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, w);
    XEvent ev;
    ASSERT_TRUE(nextEvent(d, MapNotify, ev));
    // Focus moves to the new window so the injected keys arrive there; XSync makes sure the server
    // has the focus change first.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);

    actions->keyEvent(66);                      // Enter
    actions->keyEventEx(0x41, true, false, false);  // Shift+A
    // Three presses in order: Return from the first call, then Shift, then a with Shift held, from
    // the second.
    ASSERT_TRUE(nextEvent(d, KeyPress, ev));
    EXPECT_EQ(XLookupKeysym(&ev.xkey, 0), static_cast<KeySym>(XK_Return));
    ASSERT_TRUE(nextEvent(d, KeyPress, ev));
    EXPECT_EQ(XLookupKeysym(&ev.xkey, 0), static_cast<KeySym>(XK_Shift_L));
    ASSERT_TRUE(nextEvent(d, KeyPress, ev));
    EXPECT_EQ(XLookupKeysym(&ev.xkey, 0), static_cast<KeySym>(XK_a));
    EXPECT_TRUE(ev.xkey.state & ShiftMask);
    XDestroyWindow(d, w);
}

TEST_F(DevicesTest, WheelDataBecomesWholeNotches) {
    Display* d = observer.dpy.get();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 300, 0, 0, 0);
    XSelectInput(d, w, ButtonPressMask | StructureNotifyMask);
    XMapWindow(d, w);
    XEvent ev;
    ASSERT_TRUE(nextEvent(d, MapNotify, ev));
    actions->sendMouseInput(plat::kMouseMove, true, 150, 150);

    actions->mouseEvent(5, false, 0, 300);  // clamped to one notch up
    actions->mouseEvent(5, false, 0, 60);   // half a notch: kept...
    actions->mouseEvent(5, false, 0, 60);   // ...until it adds up to one
    actions->mouseEvent(5, false, 0, -120); // one notch down
    std::vector<unsigned> buttons;
    while (buttons.size() < 3 && nextEvent(d, ButtonPress, ev)) buttons.push_back(ev.xbutton.button);
    EXPECT_EQ(buttons, (std::vector<unsigned>{4, 4, 5}));
    XDestroyWindow(d, w);
}

TEST_F(DevicesTest, EveryKeyTheDispatcherPressesHasAKeyOnTheDisplay) {
    const std::uint16_t keys[] = {0x26, 0x28, 0x25, 0x27, 0xAF, 0xAE, 0x0D, vk::PRIOR, vk::NEXT, 0x1B, 0x74,
                                  vk::KEY_V, vk::KEY_C, vk::KEY_X, vk::CONTROL, vk::LCONTROL, vk::SHIFT, vk::MENU,
                                  vk::F4, vk::ADD, vk::SUBTRACT};
    // Each code gets a press and a release, and both must map to a key on this display.
    for (std::uint16_t key : keys)
        EXPECT_TRUE(injector->sendKeys({{key, false}, {key, true}})) << std::hex << key;
    EXPECT_FALSE(injector->sendKeys({{0xFF, false}})) << "a code no key has";
}

TEST_F(DevicesTest, PastedTextStaysReadableByOtherPrograms) {
    auto clipboard = plat::systemClipboard();
    ASSERT_TRUE(clipboard);
    ASSERT_TRUE(clipboard->setText("h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C"));
    // Read twice, to show the text stays available after one reader has taken it.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run("xclip -o -selection clipboard"), "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C");
    // Latin-1 readers get the default character for what Latin-1 lacks.
    EXPECT_EQ(run("xclip -o -selection clipboard -t STRING"), "h\xE9llo ??");
    // A second set replaces the first for later readers.
    ASSERT_TRUE(clipboard->setText("second"));
    EXPECT_EQ(run("xclip -o -selection clipboard"), "second");
}

TEST_F(DevicesTest, ScreenshotHasTheScreensSize) {
    // The process id keeps runs at the same time apart; the directory is removed at the end.
    const fs::path doc = fs::temp_directory_path() / ("input-shot-" + std::to_string(::getpid()));
    ActHandler::Context ctx;
    ctx.injector = injector;
    ctx.grabber = plat::systemScreenGrabber();
    ctx.dialog = &dialog;
    // Every sender counts as admin and identified, so both screenshot messages are obeyed.
    ctx.isAdmin = [](SessionId) { return true; };
    ctx.isIdentified = [](SessionId) { return true; };
    ctx.docDir = [&] { return doc.string(); };
    ActHandler handler(std::move(ctx));
    handler.handleMessage(nullptr, msg::MsgScreenshot, Json::Value(), 0, 1);
    handler.handleMessage(nullptr, msg::MsgScreenshot, Json::Value(), 0, 1);

    std::vector<fs::path> shots;
    // Two requests must leave two files, and QImage must decode each at the primary screen's size.
    for (const auto& e : fs::directory_iterator(doc / "Snapshot")) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 2u);
    const plat::ScreenSize s = injector->primaryScreen();
    for (const auto& p : shots) {
        QImage img(QString::fromStdString(p.string()));
        EXPECT_EQ(img.width(), s.width) << p;
        EXPECT_EQ(img.height(), s.height) << p;
    }
    fs::remove_all(doc);
}

TEST_F(DevicesTest, ArrowCursorIsReplacedAndRestored) {
    auto cursor = plat::systemCursor();
    ASSERT_TRUE(cursor);
    const auto theme = plat::loadCursorFile(std::string(CASTORA_SOURCE_DIR) + "/castora3/res/cursor/0.cur");
    ASSERT_TRUE(theme);
    actions->mouseEvent(4, true, 5, 5);  // over the bare desktop (the root window)
    ASSERT_TRUE(cursor->setArrow(*theme));
    // Asks XFixes for the cursor the server is currently showing; the image is released with
    // XFree.
    auto shown = [&] { return std::unique_ptr<XFixesCursorImage, int (*)(void*)>(XFixesGetCursorImage(observer.dpy.get()), XFree); };
    unsigned long staticSerial = 0;
    {
        auto img = shown();
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 32);
        EXPECT_EQ(img->height, 32);
        EXPECT_EQ(img->xhot, 1);
        EXPECT_EQ(img->yhot, 1);
        // The serial identifies the shown cursor, so the animated theme can be detected as a
        // change.
        staticSerial = img->cursor_serial;
    }
    // An animated theme replaces it too (the server reports an animated
    // cursor by its own placeholder picture, so only the change is checked).
    const auto animated = plat::loadCursorFile(std::string(CASTORA_SOURCE_DIR) + "/castora3/res/cursor/7.ani");
    ASSERT_TRUE(animated);
    ASSERT_TRUE(cursor->setArrow(*animated));
    {
        auto img = shown();
        ASSERT_TRUE(img);
        EXPECT_NE(img->cursor_serial, staticSerial);
    }
    cursor->restore();
    {
        auto img = shown();
        ASSERT_TRUE(img);
        // Restored means the shown cursor no longer matches the theme's 32 by 32 picture with hot
        // spot 1, 1.
        const bool same = img->width == 32 && img->height == 32 && img->xhot == 1 && img->yhot == 1;
        EXPECT_FALSE(same) << "the theme is still shown";
    }
}

TEST_F(DevicesTest, ProgramWindowsShowingTheArrowGetTheThemeAndGiveItBack) {
    Display* d = observer.dpy.get();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 300, 0, 0, 0);
    // A toolkit's arrow: a cursor named as the arrow.
    const Cursor arrow = XCreateFontCursor(d, XC_left_ptr);
    XFixesSetCursorName(d, arrow, "left_ptr");
    XDefineCursor(d, w, arrow);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XEvent ev;
    ASSERT_TRUE(nextEvent(d, MapNotify, ev));
    actions->sendMouseInput(plat::kMouseMove, true, 150, 150);
    XSync(d, False);
    // True while the shown cursor matches 4.cur, which is 32 by 32 with hot spot 16, 16 as the
    // static cursor test checked.
    auto theme = [&] {
        std::unique_ptr<XFixesCursorImage, int (*)(void*)> img(XFixesGetCursorImage(d), XFree);
        return img && img->width == 32 && img->height == 32 && img->xhot == 16 && img->yhot == 16;
    };
    // Before any theme is set, the window shows its own arrow, not the dot.
    ASSERT_FALSE(theme());

    auto cursor = plat::systemCursor();
    const auto dot = plat::loadCursorFile(std::string(CASTORA_SOURCE_DIR) + "/castora3/res/cursor/4.cur");
    ASSERT_TRUE(dot);
    ASSERT_TRUE(cursor->setArrow(*dot));
    EXPECT_TRUE(theme());
    ASSERT_TRUE(cursor->setArrow(*dot));  // a second theme replaces the first in the window too
    EXPECT_TRUE(theme());
    cursor->restore();
    EXPECT_FALSE(theme());
    XDestroyWindow(d, w);
    XFreeCursor(d, arrow);
}

TEST(VolumeDevice, MasterVolumeFollowsThePhone) {
    // Skips when pactl cannot reach a sound server; levels and mute state are read back through
    // pactl for the default sink.
    if (run("pactl info >/dev/null 2>&1 && echo up") != "up\n") GTEST_SKIP() << "no sound server";
    auto volume = plat::systemMasterVolume();
    auto level = [] { return run("pactl get-sink-volume @DEFAULT_SINK@"); };
    auto muted = [] { return run("pactl get-sink-mute @DEFAULT_SINK@") == "Mute: yes\n"; };

    ASSERT_TRUE(volume->setLevel(37));
    // The level pactl reports must contain 37%.
    EXPECT_NE(level().find("37%"), std::string::npos) << level();

    run("pactl set-sink-mute @DEFAULT_SINK@ 1");
    ASSERT_TRUE(volume->setLevel(0));
    EXPECT_TRUE(muted());  // 0 leaves a muted output muted
    EXPECT_NE(level().find(" 0%"), std::string::npos) << level();

    // A non-zero level must also clear the mute left by the step above.
    ASSERT_TRUE(volume->setLevel(50));
    EXPECT_FALSE(muted());
    EXPECT_NE(level().find("50%"), std::string::npos) << level();

    // 101 and -1 are refused and leave the level at 50.
    for (int refused : {101, -1}) {
        EXPECT_FALSE(volume->setLevel(refused));
        EXPECT_NE(level().find("50%"), std::string::npos) << refused;
    }
}
