// The main dialog's message table: each (message, wParam, lParam) against the
// calls it makes on the tool windows and the reports it sends to the phones.
// Heap blocks are handed over on every path; run under AddressSanitizer with
// LeakSanitizer to see any that a path forgets to free.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "bedrock/Bedrock.h"
#include "platform/Messages.h"
#include "ui/MessageHub.h"
#include "ui/PainterApi.h"
#include "ui/WindowMessages.h"

namespace {
using namespace castora3;

using Log = std::vector<std::string>;

std::string shortName(const char* className)
{
    std::string s = className;
    const auto dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(dot + 1);
}

// Writes the JSON on one line with no indentation so that reports compare as exact strings; the
// object keys come out sorted, which the expected strings in the tables rely on, for example
// "canPause" before "duration".
std::string compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Each call appends one line to the shared log. opens sets the result of every open and playing
// sets what isPlaying answers, so tests can drive the failure paths and the position timer. Wide
// paths are narrowed one character at a time, which holds for the plain ASCII paths used here.
struct FakePlayer : MediaPlayerView {
    Log& log;
    bool opens = true;
    bool playing = true;
    explicit FakePlayer(Log& l) : log(l) {}
    void stop() override { log.push_back("player.stop"); }
    bool openFile(const std::wstring& p) override
    {
        log.push_back("player.openFile:" + std::string(p.begin(), p.end()));
        return opens;
    }
    bool openLive(int w, int h, int f, int c) override
    {
        log.push_back("player.openLive:" + std::to_string(w) + "," + std::to_string(h) + "," +
                      std::to_string(f) + "," + std::to_string(c));
        return opens;
    }
    bool openStream(const StreamFileInfo& i) override
    {
        log.push_back("player.openStream:" + std::to_string(i.fileSize));
        return opens;
    }
    // The length of 5000000 is the first seek target the hub refuses, as the "seek at duration"
    // case shows. The position of 1500000 is what the position timer reports.
    std::int64_t duration() override { return 5000000; }
    std::int64_t position() override { return 1500000; }
    void seek(std::int64_t us) override { log.push_back("player.seek:" + std::to_string(us)); }
    void setPaused(bool p) override { log.push_back(std::string("player.setPaused:") + (p ? "1" : "0")); }
    bool isPlaying() override { return playing; }
};

// visible is read by the hub when a phone identifies, and it decides the brush state sent in that
// report.
struct FakeBrush : BrushView {
    Log& log;
    bool visible = false;
    explicit FakeBrush(Log& l) : log(l) {}
    void show(bool on) override { log.push_back(std::string("brush.show:") + (on ? "1" : "0")); }
    bool isVisible() override { return visible; }
    void setColor(std::intptr_t c) override { log.push_back("brush.setColor:" + std::to_string(c)); }
    void clear() override { log.push_back("brush.clear"); }
    // Booleans are logged through to_string as 1 or 0, so a pen that is down and not up logs
    // "640,360,1,0".
    void remotePen(int x, int y, bool d, bool u) override
    {
        log.push_back("brush.remotePen:" + std::to_string(x) + "," + std::to_string(y) + "," +
                      std::to_string(d) + "," + std::to_string(u));
    }
    // Logs the width and then each point. For example, width 12 with points (10,20) and (11,22)
    // gives "brush.erase:12 10,20 11,22".
    void erase(const std::vector<BrushPointList::Point>& pts, int w) override
    {
        std::string s = "brush.erase:" + std::to_string(w);
        for (const auto& p : pts)
            s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        log.push_back(s);
    }
    void present() override { log.push_back("brush.present"); }
    void setPenWidth(int w) override { log.push_back("brush.setPenWidth:" + std::to_string(w)); }
};

// visible decides the spot state reported on identification, and whether showing the magnifier
// hides the spotlight first.
struct FakeSpot : SpotlightView {
    Log& log;
    bool visible = false;
    explicit FakeSpot(Log& l) : log(l) {}
    void show(bool on) override { log.push_back(std::string("spot.show:") + (on ? "1" : "0")); }
    bool isVisible() override { return visible; }
    void toggleZoom() override { log.push_back("spot.toggleZoom"); }
    void nextShape() override { log.push_back("spot.nextShape"); }
    void resize(bool b) override { log.push_back(std::string("spot.resize:") + (b ? "1" : "0")); }
    void moveBy(int dx, int dy) override
    {
        log.push_back("spot.moveBy:" + std::to_string(dx) + "," + std::to_string(dy));
    }
};

// visible decides whether a close or a clear hides the single view, and whether identification
// reports the board as open.
struct FakePhoto : SimplePhotoView {
    Log& log;
    bool visible = false;
    explicit FakePhoto(Log& l) : log(l) {}
    void openImage(const std::wstring& p) override
    {
        log.push_back("photo.openImage:" + std::string(p.begin(), p.end()));
    }
    bool isVisible() override { return visible; }
    void hide() override { log.push_back("photo.hide"); }
    void showBoard() override { log.push_back("photo.showBoard"); }
    void hideBoard() override { log.push_back("photo.hideBoard"); }
    void zoomStep(bool in) override { log.push_back(std::string("photo.zoomStep:") + (in ? "1" : "0")); }
};

struct FakeWelcome : WelcomeView {
    Log& log;
    explicit FakeWelcome(Log& l) : log(l) {}
    void show(bool on) override { log.push_back(std::string("welcome.show:") + (on ? "1" : "0")); }
    void bringToFront() override { log.push_back("welcome.front"); }
    void setPeer(std::uint32_t a) override { log.push_back("welcome.setPeer:" + std::to_string(a)); }
};

// Starts visible, so a departure also hides it unless a test clears the flag.
struct FakeCamera : CameraView {
    Log& log;
    bool visible = true;
    explicit FakeCamera(Log& l) : log(l) {}
    void nextCamera() override { log.push_back("camera.next"); }
    void stopCapture() override { log.push_back("camera.stopCapture"); }
    bool isVisible() override { return visible; }
    void hide() override { log.push_back("camera.hide"); }
};

struct FakeGlass : MagnifierView {
    Log& log;
    bool visible = false;
    explicit FakeGlass(Log& l) : log(l) {}
    void show(bool on) override { log.push_back(std::string("glass.show:") + (on ? "1" : "0")); }
    bool isVisible() override { return visible; }
    // Logs the step in tenths as an integer, so 0.1f shows as 1 and -0.1f as -1.
    void zoomBy(float d) override { log.push_back("glass.zoomBy:" + std::to_string(int(d * 10))); }
};

struct FakeWall : PhotoWallView {
    Log& log;
    explicit FakeWall(Log& l) : log(l) {}
    // Logs the number of photos and the start index. For example, two URLs from index 1 give
    // "wall.setPhotos:2@1".
    void setPhotos(const std::vector<std::string>& u, int i) override
    {
        log.push_back("wall.setPhotos:" + std::to_string(u.size()) + "@" + std::to_string(i));
    }
    void step(bool f) override { log.push_back(std::string("wall.step:") + (f ? "1" : "0")); }
    void show(bool on) override { log.push_back(std::string("wall.show:") + (on ? "1" : "0")); }
};

// The hub with every window faked and every service recorded in one log.
struct Rig {
    // One log is shared by every fake and every service, so a single joined string shows the order
    // of calls across windows, timers and reports.
    Log log;
    // simplePhoto, addresses and wardenStarts are read by the service and hook lambdas each time
    // they are called, so a change made after construction still takes effect.
    bool simplePhoto = false;
    std::vector<std::uint32_t> addresses{0x0200007F};
    bool wardenStarts = true;
    PainterApi painter;  // never bound: the whiteboard is absent
    FakePlayer player{log};
    FakeBrush brush{log};
    FakeSpot spot{log};
    FakePhoto photo{log};
    FakeWelcome welcome{log};
    FakeCamera camera{log};
    FakeGlass glass{log};
    FakeWall wall{log};
    plat::ScreenSize screenPixels{};  // unknown
    // Declared last because members are built in declaration order. The log, the settings and
    // every fake must exist before the hub's constructor receives services() and watchdog(), whose
    // lambdas capture this.
    MessageHub hub;

    // Gives the hub every fake window. WindowsNotYetBuiltAreHarmless covers a hub that was given
    // none.
    Rig() : hub(painter, services(), watchdog())
    {
        hub.setMediaPlayer(&player);
        hub.setBrush(&brush);
        hub.setSpotlight(&spot);
        hub.setSimplePhoto(&photo);
        hub.setWelcome(&welcome);
        hub.setCamera(&camera);
        hub.setMagnifier(&glass);
        hub.setPhotoWall(&wall);
    }

    // Each service only logs itself and acts on nothing, so every effect of a message shows up in
    // the log. Services that answer a question return fixed values or the rig's settings.
    HubServices services()
    {
        HubServices s;
        s.report = [this](const char* c, const Json::Value& v) {
            log.push_back("send " + shortName(c) + compact(v));
        };
        s.setTimer = [this](unsigned id, int ms) {
            log.push_back("setTimer:" + std::to_string(id) + "," + std::to_string(ms));
        };
        s.killTimer = [this](unsigned id) { log.push_back("killTimer:" + std::to_string(id)); };
        s.endDialog = [this](int r) { log.push_back("endDialog:" + std::to_string(r)); };
        // Logs the message as an offset from WM_USER, so "post:340,0,0" means WM_USER + 340 with
        // both parameters zero. It returns true as if the message were queued.
        s.postToSelf = [this](unsigned m, std::uintptr_t w, std::intptr_t l) {
            log.push_back("post:" + std::to_string(m - WM_USER) + "," + std::to_string(w) + "," +
                          std::to_string(l));
            return true;
        };
        s.simplePhoto = [this] { return simplePhoto; };
        // A fixed pointer at (640, 360), down and not up, which the "brush remote pen" case
        // expects to see passed on unchanged.
        s.remotePointer = [] { return RemotePen{640, 360, true, false}; };
        s.storeBrushSize = [this](int v) { log.push_back("store BRUSH_SIZE:" + std::to_string(v)); };
        s.closeSettingsWindow = [this] { log.push_back("closeSettings"); };
        s.showSettings = [this] { log.push_back("showSettings"); };
        s.popupTrayMenu = [this] { log.push_back("trayMenu"); };
        s.openAboutPage = [this] { log.push_back("about"); };
        s.disconnectAll = [this] { log.push_back("disconnectAll"); };
        s.requestSlideImages = [this] { log.push_back("requestSlideImages"); };
        s.screenPixels = [this] { return screenPixels; };
        return s;
    }

    // The bound address is fixed, and the default addresses list contains it. The watch timer
    // therefore does nothing unless a test removes that address.
    AddressWatchdog watchdog()
    {
        AddressWatchdog::Hooks h;
        h.localAddresses = [this] { return addresses; };
        h.boundAddress = [] { return std::uint32_t(0x0200007F); };
        h.startWardenRun = [this] {
            log.push_back("Warden -run");
            return wardenStarts;
        };
        return AddressWatchdog(h);
    }

    // Clears the log so that only this message's effects show, and expects handle to claim the
    // message. The entries are joined with " | ", and a message that calls nothing gives "".
    // result is only the output slot handle may write to.
    std::string run(unsigned msg, std::uintptr_t w, std::intptr_t l)
    {
        log.clear();
        std::intptr_t result = -1;
        EXPECT_TRUE(hub.handle(msg, w, l, &result));
        std::string joined;
        for (const auto& e : log)
            joined += (joined.empty() ? "" : " | ") + e;
        return joined;
    }
};

// Hands a heap string over as a message parameter. The hub must take it back and free it on every
// path, and LeakSanitizer shows any path that does not.
std::uintptr_t heapText(const wchar_t* text)
{
    return toParam(std::make_unique<std::wstring>(text));
}

std::uintptr_t heapPosition(std::int64_t us)
{
    return toParam(std::make_unique<std::int64_t>(us));
}

// The erase list travels in lParam, so it is cast to the signed type.
std::intptr_t heapPoints()
{
    auto list = std::make_unique<BrushPointList>();
    list->width = 12;
    list->points = {{10, 20}, {11, 22}};
    return static_cast<std::intptr_t>(toParam(std::move(list)));
}

std::intptr_t heapStream()
{
    auto info = std::make_unique<StreamFileInfo>();
    info->fileSize = 4096;
    return static_cast<std::intptr_t>(toParam(std::move(info)));
}

// w and l are functions so that each heap block is made only when its case runs. That way every
// block reaches exactly one hub call and is never built for a table entry that is not handled.
struct Case {
    const char* name;
    unsigned msg;
    std::function<std::uintptr_t()> w;
    std::function<std::intptr_t()> l;
    bool simplePhoto;
    const char* expected;
};

// Wraps a plain value in the same function type as the lambdas that make heap blocks, so both
// kinds fit in one table.
std::function<std::uintptr_t()> W(std::uintptr_t v) { return [v] { return v; }; }
std::function<std::intptr_t()> L(std::intptr_t v) { return [v] { return v; }; }

TEST(MessageHubTest, MessageTable)
{
    // Traced from the expected strings: for the live view, wParam (720 << 16) | 1280 opens 1280 x
    // 720, and lParam 0b101 gives the last two arguments 1 and 2. A seek is passed on only from 0
    // up to just below the length of 5000000. A stream open with a nonzero wParam does nothing.
    // The display case takes the height from the high half and the width from the low half.
    const Case cases[] = {
        {"quit", WM_QUIT_APP, W(0), L(0), false, "closeSettings | endDialog:0"},
        {"tray left click", WM_TRAY_NOTIFY, W(128), L(0x0201), false, "welcome.show:1 | welcome.front"},
        {"tray double click", WM_TRAY_NOTIFY, W(128), L(0x0203), false, "welcome.show:1 | welcome.front"},
        {"tray right click", WM_TRAY_NOTIFY, W(128), L(0x0204), false, "trayMenu"},
        {"tray mouse move", WM_TRAY_NOTIFY, W(128), L(0x0200), false, ""},
        {"media open", WM_MEDIA_OPEN, W(0), [] { return std::intptr_t(heapText(L"/v.mp4")); }, false,
         "player.stop | player.openFile:/v.mp4 | send MsgMediaPlayState{\"state\":1} | "
         "send MsgMediaPlayInfo{\"canPause\":true,\"canSeek\":true,\"duration\":5000000,\"position\":0} | "
         "setTimer:100,500"},
        {"media stop", WM_MEDIA_STOP, W(0), L(0), false, "player.stop"},
        {"seek inside", WM_MEDIA_SEEK, [] { return heapPosition(0); }, L(0), false, "player.seek:0"},
        {"seek at duration", WM_MEDIA_SEEK, [] { return heapPosition(5000000); }, L(0), false, ""},
        {"seek negative", WM_MEDIA_SEEK, [] { return heapPosition(-1); }, L(0), false, ""},
        {"pause", WM_MEDIA_PAUSE, W(1), L(0), false,
         "player.setPaused:1 | send MsgMediaPlayState{\"state\":2} | killTimer:100"},
        {"resume", WM_MEDIA_PAUSE, W(0), L(0), false,
         "player.setPaused:0 | send MsgMediaPlayState{\"state\":3} | setTimer:100,500"},
        {"photo to board", WM_SHOW_PHOTO, [] { return heapText(L"/p.jpg"); }, L(0), false, ""},
        {"photo to single view", WM_SHOW_PHOTO, [] { return heapText(L"/p.jpg"); }, L(0), true,
         "photo.openImage:/p.jpg"},
        {"close key, single view hidden", WM_SHOW_PHOTO, W(0), L(0), true, ""},
        {"live view", WM_LIVE_VIEW_OPEN, W((720u << 16) | 1280u), L(0b101), false,
         "player.stop | brush.show:0 | spot.show:0 | player.openLive:1280,720,1,2"},
        {"brush hide", WM_BRUSH_COMMAND, W(0), L(0), false, "brush.show:0"},
        {"brush show", WM_BRUSH_COMMAND, W(1), L(0), false, "spot.show:0 | brush.show:1"},
        {"brush colour", WM_BRUSH_COMMAND, W(2), L(0xFF0000), false, "brush.setColor:16711680"},
        {"brush clear", WM_BRUSH_COMMAND, W(3), L(0), false, "brush.clear"},
        {"brush remote pen", WM_BRUSH_COMMAND, W(4), L(0), false, "brush.remotePen:640,360,1,0"},
        {"brush erase", WM_BRUSH_COMMAND, W(5), [] { return heapPoints(); }, false,
         "brush.erase:12 10,20 11,22 | brush.present"},
        {"brush width", WM_BRUSH_COMMAND, W(6), L(100), false, "brush.setPenWidth:100 | store BRUSH_SIZE:100"},
        {"brush unknown", WM_BRUSH_COMMAND, W(7), L(0), false, ""},
        {"spot hide", WM_SPOT_COMMAND, W(0), L(0), false, "spot.show:0"},
        {"spot show", WM_SPOT_COMMAND, W(1), L(0), false, "brush.show:0 | spot.show:1"},
        {"spot zoom", WM_SPOT_COMMAND, W(2), L(0), false, "spot.toggleZoom"},
        {"spot shape", WM_SPOT_COMMAND, W(3), L(0), false, "spot.nextShape"},
        {"spot smaller", WM_SPOT_COMMAND, W(4), L(0), false, "spot.resize:0"},
        {"spot bigger", WM_SPOT_COMMAND, W(4), L(1), false, "spot.resize:1"},
        {"spot unknown", WM_SPOT_COMMAND, W(6), L(0), false, ""},
        {"stream open", WM_MEDIA_OPEN_STREAM, W(0), [] { return heapStream(); }, false,
         "player.stop | brush.show:0 | spot.show:0 | player.openStream:4096"},
        {"stream with wParam", WM_MEDIA_OPEN_STREAM, W(1), [] { return heapStream(); }, false, ""},
        {"second start", WM_SHOW_SETTINGS, W(0), L(0), false, "setTimer:106,300"},
        {"pc camera", WM_PC_CAMERA, W(0), L(0), false, "camera.next"},
        {"glass show", WM_GLASS_COMMAND, W(1), L(0), false, "glass.show:1"},
        {"glass hide", WM_GLASS_COMMAND, W(0), L(0), false, "glass.show:0"},
        {"board text", WM_BOARD_TEXT_REQUEST, W(0), L(0), false, "send MsgEditText{\"content\":\"\"}"},
        {"board open, no library", WM_DRAWING_BOARD, W(1), L(1), false, ""},
        {"board open on photo", WM_DRAWING_BOARD, W(1), L(1), true, "photo.showBoard"},
        {"board close on photo", WM_DRAWING_BOARD, W(1), L(0), true, "photo.hideBoard"},
        {"board clear on photo", WM_DRAWING_BOARD, W(2), L(0), true, "photo.hideBoard"},
        {"board report", WM_DRAWING_BOARD, W(0), L(1), false, "send MsgDrawingBoardState{\"state\":1}"},
        {"display", plat::WM_DISPLAYCHANGE, W(32), L((720 << 16) | 1280), false,
         "send MsgConfigChanged{\"screenHeight\":720,\"screenWidth\":1280}"},
    };
    // A fresh rig for each case keeps the visibility flags and logs from carrying over.
    // simplePhoto is set before the run because the hub asks for it while handling.
    for (const Case& c : cases) {
        Rig rig;
        rig.simplePhoto = c.simplePhoto;
        EXPECT_EQ(rig.run(c.msg, c.w(), c.l()), c.expected) << c.name;
    }
}

// A desktop scaled twice counts 960 x 540 units on a 1920 x 1080 screen; the
// phones point in its pixels.
TEST(MessageHubTest, ADisplayChangeTellsThePhonesTheScreensRealPixels)
{
    Rig rig;
    // Once the screen size is known, it is reported in place of the 960 x 540 carried in lParam.
    rig.screenPixels = {1920, 1080};
    EXPECT_EQ(rig.run(plat::WM_DISPLAYCHANGE, 32, (540 << 16) | 960),
              "send MsgConfigChanged{\"screenHeight\":1080,\"screenWidth\":1920}");
}

TEST(MessageHubTest, FailuresReportOrLogAndStillFreeTheBlock)
{
    Rig rig;
    // Every open on the player now fails.
    rig.player.opens = false;
    // A failed file open reports state -1 and starts no position timer. The path block is still
    // freed.
    EXPECT_EQ(rig.run(WM_MEDIA_OPEN, 0, std::intptr_t(heapText(L"/bad"))),
              "player.stop | player.openFile:/bad | send MsgMediaPlayState{\"state\":-1}");
    // A failed stream open sends no report; it only shows the same hiding steps as a successful
    // one.
    EXPECT_EQ(rig.run(WM_MEDIA_OPEN_STREAM, 0, heapStream()),
              "player.stop | brush.show:0 | spot.show:0 | player.openStream:4096");
    std::vector<std::string> lines;
    // Captures the process log. It is detached before the local logger goes out of scope, so the
    // process never holds a pointer to a destroyed logger.
    bedrock::Logger logger;
    logger.setCapture([&](const std::string& line) { lines.push_back(line); });
    bedrock::setProcessLogger(&logger);
    // Zero parameters give a live open of 0,0,0,0, and the failure appears only in the process
    // log, as "open player failed".
    EXPECT_EQ(rig.run(WM_LIVE_VIEW_OPEN, 0, 0), "player.stop | brush.show:0 | spot.show:0 | player.openLive:0,0,0,0");
    bedrock::setProcessLogger(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"open player failed"});
}

TEST(MessageHubTest, SpotMoveDecodesSignedHalves)
{
    struct Move {
        std::uint32_t lParam;
        const char* expected;
    };
    // The high half of lParam is dx and the low half is dy, each read as a signed 16-bit value.
    // For example, 0xFFFF0003 gives -1 and 3, and 0x80007FFF gives -32768 and 32767.
    const Move moves[] = {
        {0xFFFF0003u, "spot.moveBy:-1,3"},
        {0x0005FFFEu, "spot.moveBy:5,-2"},
        {0x80007FFFu, "spot.moveBy:-32768,32767"},
        {0x00000000u, "spot.moveBy:0,0"},
    };
    for (const Move& m : moves) {
        Rig rig;
        // wParam 5 selects the move. The cast keeps all 32 bits of the packed halves.
        EXPECT_EQ(rig.run(WM_SPOT_COMMAND, 5, static_cast<std::intptr_t>(m.lParam)), m.expected);
    }
}

TEST(MessageHubTest, ClosingTheSinglePhotoViewReportsTheBoardClosed)
{
    Rig rig;
    rig.simplePhoto = true;
    // With the setting on and the view visible, a zero wParam hides the view and posts WM_USER +
    // 340 to the dialog itself.
    rig.photo.visible = true;
    EXPECT_EQ(rig.run(WM_SHOW_PHOTO, 0, 0), "photo.hide | post:340,0,0");
}

// Turned off while the single-photo view is shown, the setting sends the next
// open to the whiteboard; the close or clear from the phone, or its leaving,
// still hides the view.
TEST(MessageHubTest, ASinglePhotoViewShownBeforeTheSettingWasTurnedOffStillCloses)
{
    struct Case {
        const char* name;
        std::uintptr_t kind;
        bool visible;
        const char* expected;
    };
    // The painter is never bound, so with the view hidden a close or a clear has nothing to act on
    // and logs nothing.
    const Case cases[] = {
        {"close, view shown", 1, true, "photo.hideBoard"},
        {"clear (the phone left), view shown", 2, true, "photo.hideBoard"},
        {"close, view hidden", 1, false, ""},
        {"clear, view hidden", 2, false, ""},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.simplePhoto = false;
        rig.photo.visible = c.visible;
        EXPECT_EQ(rig.run(WM_DRAWING_BOARD, c.kind, 0), c.expected) << c.name;
    }
}

TEST(MessageHubTest, IdentificationReportsOverlayStatesInOrder)
{
    Rig rig;
    rig.brush.visible = true;
    // The peer address reaches the welcome screen unchanged, as a decimal value: 0x0701A8C0 is
    // 117549248. Slide images are requested next, then four states in a fixed order: board, brush,
    // spot, glass. The board reports 0 because the painter is unbound and the setting is off.
    EXPECT_EQ(rig.run(WM_PEER_CONNECTION, 1, 0x0701A8C0),
              "welcome.setPeer:117549248 | requestSlideImages | "
              "send MsgDrawingBoardState{\"state\":0} | send MsgBrushState{\"state\":1} | "
              "send MsgSpotState{\"state\":0} | send MsgGlassState{\"state\":0}");

    // The board now reports 1 because the single view is visible and the setting is on.
    rig.simplePhoto = true;
    rig.photo.visible = true;
    rig.brush.visible = false;
    rig.spot.visible = true;
    rig.glass.visible = true;
    EXPECT_EQ(rig.run(WM_PEER_CONNECTION, 1, 0x0701A8C0),
              "welcome.setPeer:117549248 | requestSlideImages | "
              "send MsgDrawingBoardState{\"state\":1} | send MsgBrushState{\"state\":0} | "
              "send MsgSpotState{\"state\":1} | send MsgGlassState{\"state\":1}");
}

TEST(MessageHubTest, DepartureHidesTheWindowsThePhoneWasDriving)
{
    Rig rig;
    // A departure clears the peer, hides the magnifier and the photo wall, and stops camera
    // capture. The brush and spotlight are left alone.
    EXPECT_EQ(rig.run(WM_PEER_CONNECTION, 0, 0),
              "welcome.setPeer:0 | glass.show:0 | camera.stopCapture | camera.hide | wall.show:0");
    rig.camera.visible = false;
    // The camera is hidden only while it is visible; capture is stopped either way.
    EXPECT_EQ(rig.run(WM_PEER_CONNECTION, 0, 0),
              "welcome.setPeer:0 | glass.show:0 | camera.stopCapture | wall.show:0");
}

TEST(MessageHubTest, GlassHidesAVisibleSpotlightFirst)
{
    Rig rig;
    rig.spot.visible = true;
    EXPECT_EQ(rig.run(WM_GLASS_COMMAND, 1, 0), "spot.show:0 | glass.show:1");
}

TEST(MessageHubTest, TimersAndMenuCommands)
{
    Rig rig;
    // Starts from an empty log so that only the timer calls below show.
    rig.log.clear();
    // While playing, the position timer reports the position. Once playing stops, it kills timer
    // 100, the one that media open starts.
    rig.hub.onTimer(TIMER_MEDIA_POSITION);
    rig.player.playing = false;
    rig.hub.onTimer(TIMER_MEDIA_POSITION);
    // The auto-show and show-settings timers each kill themselves before acting, so each acts
    // once.
    rig.hub.onTimer(TIMER_AUTO_SHOW);
    rig.hub.onTimer(TIMER_SHOW_SETTINGS);
    EXPECT_EQ(rig.log, (Log{"send MsgMediaPlayInfo{\"position\":1500000}", "killTimer:100", "killTimer:101",
                            "welcome.show:1", "killTimer:106", "showSettings"}));

    rig.log.clear();
    // Id 1 is not a menu command and adds nothing. Exit closes the settings window and then ends
    // the dialog with 0.
    for (int id : {ID_MENU_ABOUT, ID_MENU_SETTINGS, ID_MENU_DISCONNECT, ID_MENU_EXIT, 1})
        rig.hub.onMenuCommand(id);
    EXPECT_EQ(rig.log, (Log{"about", "showSettings", "disconnectAll", "closeSettings", "endDialog:0"}));
}

TEST(MessageHubTest, WatchdogRestartsOnlyWhenTheBoundAddressIsGone)
{
    struct Case {
        std::vector<std::uint32_t> addresses;
        bool wardenStarts;
        Log expected;
    };
    // A restart happens only when the bound address is missing from the local list, including an
    // empty list. It runs Warden and then posts WM_USER + 121 to the dialog.
    const Case cases[] = {
        {{0x0100000A, 0x0200007F}, true, {}},
        {{0x0100000A}, true, {"Warden -run", "post:121,0,0"}},
        {{}, true, {"Warden -run", "post:121,0,0"}},
        // Warden missing: still ends, the failure is logged.
        {{}, false, {"Warden -run", "post:121,0,0"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.addresses = c.addresses;
        rig.wardenStarts = c.wardenStarts;
        rig.log.clear();
        std::vector<std::string> lines;
        bedrock::Logger logger;
        logger.setCapture([&](const std::string& line) { lines.push_back(line); });
        // The capture is detached again before the next case builds a new logger.
        bedrock::setProcessLogger(&logger);
        rig.hub.onTimer(TIMER_BIND_WATCH);
        bedrock::setProcessLogger(nullptr);
        EXPECT_EQ(rig.log, c.expected);
        const bool failureLogged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("cannot start Warden") != std::string::npos;
        });
        // The failure line appears only when Warden was run and did not start.
        EXPECT_EQ(failureLogged, !c.expected.empty() && !c.wardenStarts);
    }
}

TEST(MessageHubTest, DirectOperations)
{
    Rig rig;
    rig.log.clear();
    // The view counts as shown only when the setting is on and the view is visible; either alone
    // is not enough.
    EXPECT_FALSE(rig.hub.isSimplePhotoShown());
    rig.photo.visible = true;
    EXPECT_FALSE(rig.hub.isSimplePhotoShown());
    rig.simplePhoto = true;
    EXPECT_TRUE(rig.hub.isSimplePhotoShown());

    // Ignored while the magnifier is hidden, so only the later -0.1f step reaches it.
    rig.hub.zoomGlass(0.1f);
    rig.glass.visible = true;
    rig.hub.zoomGlass(-0.1f);
    rig.hub.showPhotoWall({"a", "b"}, 1);
    rig.hub.stepPhotoWall(false);
    rig.hub.hidePhotoWall();
    rig.hub.zoomSimplePhoto(true);
    EXPECT_EQ(rig.log, (Log{"glass.zoomBy:-1", "wall.setPhotos:2@1", "wall.show:1", "wall.step:0", "wall.show:0",
                            "photo.zoomStep:1"}));
}

TEST(MessageHubTest, WindowsNotYetBuiltAreHarmless)
{
    Log log;
    PainterApi painter;
    // No windows are set and every service is empty.
    MessageHub hub(painter, HubServices{}, AddressWatchdog({}));
    const unsigned messages[] = {WM_MEDIA_STOP, WM_MEDIA_PAUSE, WM_PC_CAMERA, WM_GLASS_COMMAND,
                                 WM_PEER_CONNECTION, WM_DRAWING_BOARD, WM_QUIT_APP};
    for (unsigned m : messages)
        EXPECT_TRUE(hub.handle(m, 1, 1, nullptr));
    // Blocks are still taken back and freed when no window exists to receive them.
    EXPECT_TRUE(hub.handle(WM_MEDIA_OPEN, 0, std::intptr_t(heapText(L"/x")), nullptr));
    EXPECT_TRUE(hub.handle(WM_BRUSH_COMMAND, 5, heapPoints(), nullptr));
    EXPECT_TRUE(hub.handle(WM_MEDIA_SEEK, heapPosition(3), 0, nullptr));
    hub.onTimer(TIMER_MEDIA_POSITION);
    // A message outside the table returns false, leaving it to the caller.
    EXPECT_FALSE(hub.handle(WM_USER + 123, 0, 0, nullptr));
}

}  // namespace

namespace {
using namespace castora3;

// Takes what is posted to it, as a window's queue would.
struct Inbox : plat::MessageTarget {
    // Records each posted (wParam, lParam) pair. send returns false, so nothing can be sent to it.
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> posted;
    bool post(unsigned, std::uintptr_t w, std::intptr_t l) override
    {
        posted.emplace_back(w, l);
        return true;
    }
    bool send(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t*) override { return false; }
};

TEST(HeapBlocksTest, ABlockGoesToTheWindowOrIsFreedByThePoster)
{
    auto inbox = std::make_shared<Inbox>();
    const plat::WindowId window = plat::registerTarget(inbox);
    // true places the block in wParam and false places it in lParam; the other parameter is 0.
    EXPECT_TRUE(postBlock(window, WM_MEDIA_SEEK, std::make_unique<std::int64_t>(42), true));
    EXPECT_TRUE(postBlock(window, WM_MEDIA_OPEN, std::make_unique<std::wstring>(L"/a"), false));
    ASSERT_EQ(inbox->posted.size(), 2u);
    EXPECT_EQ(*takeParam<std::int64_t>(inbox->posted[0].first), 42);
    EXPECT_EQ(inbox->posted[0].second, 0);
    EXPECT_EQ(inbox->posted[1].first, 0u);
    // takeParam returns ownership, so both blocks are freed when the test's temporaries end.
    EXPECT_EQ(*takeParam<std::wstring>(static_cast<std::uintptr_t>(inbox->posted[1].second)), L"/a");

    plat::unregisterTarget(window);
    // The window is gone: the block is freed here (LeakSanitizer watches).
    EXPECT_FALSE(postBlock(window, WM_MEDIA_OPEN, std::make_unique<std::wstring>(L"/b"), false));
    EXPECT_EQ(inbox->posted.size(), 2u);
}

}  // namespace
