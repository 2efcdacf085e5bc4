// The routes of the overlay, media, whiteboard and slide-show messages: what
// each class posts to the main dialog (with its heap block) or calls
// directly, the action remaps, the live-video packing, the slide-show guard,
// and messages dropped for a field of the wrong type.
#include "LogCapture.h"
#include "net/ActHandler.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/MessageRoutes.h"
#include "ui/HeapBlocks.h"
#include "ui/WindowMessages.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <malloc.h>

#include <map>
#include <tuple>
#include <sstream>

using namespace castora3;

namespace {

// Sends JSON messages through ActHandler with MessageRoutes installed and compares every resulting
// effect, in order, as a line of text in events. RecordingDialog receives posts to the main dialog
// and takes and frees each heap block with takeParam. RecordingWindows and RecordingAudio record
// direct calls, and the fixture's own MsgOpenURL route records links passed on to file reception.
// The Targets lambdas feed the live source and the clock back to the fixture, so tests set nowMs
// and read liveSource. The last test installs the routes through installMessageRoutes, with the
// platform registry and appContext in place of the recorders.
constexpr SessionId kPhone = 7;

// Everything the routes did, in order, as readable lines.
using Events = std::vector<std::string>;

// Converts wide text to UTF-8 so it fits in the event lines.
std::string utf8(const std::wstring& text) { return bedrock::wstr2str(text); }

// The main dialog's queue: takes each post, and its heap block, as the
// dialog's handler would (and frees the block). While refusing it takes
// nothing, as a window that has gone.
class RecordingDialog : public DialogLink {
public:
    explicit RecordingDialog(Events& events) : events_(events) {}
    // When false, post refuses and takes no block, so freeing it is left to the poster.
    bool accept = true;
    // When false, posts leave no event line; the leak test uses this while sending thousands of
    // messages.
    bool record = true;

    UiFlags uiFlags() override { return {}; }
    void setPenDown(bool) override {}
    void sendRemotePointer(int, int, bool, bool) override {}
    bool post(unsigned msg, std::uintptr_t w, std::intptr_t l) override
    {
        // A refused post is recorded by name only, and w and l are left untouched.
        if (record) events_.push_back(accept ? describe(msg, w, l) : "refused " + name(msg));
        return accept;
    }

private:
    static std::string name(unsigned msg)
    {
        static const std::map<unsigned, std::string> names = {
            {WM_MEDIA_OPEN, "MEDIA_OPEN"},         {WM_MEDIA_STOP, "MEDIA_STOP"},
            {WM_MEDIA_SEEK, "MEDIA_SEEK"},         {WM_MEDIA_PAUSE, "MEDIA_PAUSE"},
            {WM_LIVE_VIEW_OPEN, "LIVE_VIEW_OPEN"}, {WM_BRUSH_COMMAND, "BRUSH"},
            {WM_SPOT_COMMAND, "SPOT"},             {WM_MEDIA_OPEN_STREAM, "MEDIA_OPEN_STREAM"},
            {WM_PC_CAMERA, "PC_CAMERA"},           {WM_GLASS_COMMAND, "GLASS"},
            {WM_DRAWING_BOARD, "DRAWING_BOARD"},
        };
        const auto it = names.find(msg);
        // Messages not in the table show as their number.
        return it == names.end() ? "msg " + std::to_string(msg) : it->second;
    }

    // Formats a post the way its message packs the data. For heap-block messages it takes the
    // block, from l or, for a seek, from w, so the block is freed here as the dialog's handler
    // would free it.
    static std::string describe(unsigned msg, std::uintptr_t w, std::intptr_t l)
    {
        std::ostringstream out;
        out << name(msg) << ' ';
        const auto lBlock = static_cast<std::uintptr_t>(l);
        if (msg == WM_MEDIA_OPEN) {
            out << w << " url=" << utf8(*takeParam<std::wstring>(lBlock));
        } else if (msg == WM_MEDIA_SEEK) {
            out << "position=" << *takeParam<std::int64_t>(w) << ' ' << l;
        } else if (msg == WM_MEDIA_OPEN_STREAM) {
            const auto info = takeParam<StreamFileInfo>(lBlock);
            out << w << " name=" << utf8(info->fileName) << " size=" << info->fileSize;
        } else if (msg == WM_BRUSH_COMMAND && w == 5) {
            const auto list = takeParam<BrushPointList>(lBlock);
            out << "5 width=" << list->width;
            for (const auto& p : list->points) out << " (" << p.x << ',' << p.y << ')';
        } else if (msg == WM_LIVE_VIEW_OPEN) {
            // w is printed in hex because the live-view size and format are packed into it.
            out << std::hex << "0x" << w << std::dec << ' ' << l;
        } else {
            // w is printed signed so that a negative value shows as one.
            out << static_cast<std::intptr_t>(w) << ' ' << l;
        }
        return out.str();
    }

    Events& events_;
};

// Records the calls routes make directly on windows. painterOpen sets what isPainterOpened
// answers, which decides whether rotation gets through.
class RecordingWindows : public RouteWindows {
public:
    explicit RecordingWindows(Events& events) : events_(events) {}
    bool painterOpen = false;

    void showPhotoWall(const std::vector<std::string>& urls, int index) override
    {
        std::string line = "showPhotoWall " + std::to_string(index);
        for (const auto& u : urls) line += " " + u;
        events_.push_back(line);
    }
    void signalSeekDone() override { events_.push_back("signalSeekDone"); }
    void pushStreamData(const std::uint8_t* d, std::size_t n) override { events_.push_back("pushStreamData " + bytes(d, n)); }
    void pushLiveFrame(const std::uint8_t* d, std::size_t n) override { events_.push_back("pushLiveFrame " + bytes(d, n)); }
    void announceLive() override { events_.push_back("announceLive"); }
    void setBoardText(const std::wstring& text) override { events_.push_back("setBoardText " + utf8(text)); }
    bool isPainterOpened() override { return painterOpen; }
    void setRotateAngle(float degrees) override
    {
        std::ostringstream out;
        out << "setRotateAngle " << degrees;
        events_.push_back(out.str());
    }

    // A null payload prints as "none", so a missing payload is told apart from data.
    static std::string bytes(const std::uint8_t* d, std::size_t n) { return d ? std::string(d, d + n) : "none"; }

private:
    Events& events_;
};

// Records audio sink calls; start prints the channels and rate, then the configuration bytes.
class RecordingAudio : public PhoneAudioSink {
public:
    explicit RecordingAudio(Events& events) : events_(events) {}
    void start(std::size_t n, int channels, int rate, const std::uint8_t* config) override
    {
        events_.push_back("audio.start " + std::to_string(channels) + " " + std::to_string(rate) + " " +
                          RecordingWindows::bytes(config, n));
    }
    void push(const std::uint8_t* d, std::size_t n) override { events_.push_back("audio.push " + RecordingWindows::bytes(d, n)); }
    void stop() override { events_.push_back("audio.stop"); }

private:
    Events& events_;
};

// Parses text into a Json::Value, failing the current test on invalid JSON but still returning
// what was read.
Json::Value parse(const std::string& text)
{
    Json::Value v;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, &errors)) << text;
    return v;
}

struct RoutesFixture : ::testing::Test {
    RoutesFixture()
    {
        ActHandler::Context ctx;
        ctx.dialog = &dialog;
        ctx.isAdmin = [](SessionId) { return true; };
        ctx.isIdentified = [](SessionId) { return true; };
        ctx.liveSourceSession = [this] { return liveSource; };
        handler = std::make_unique<ActHandler>(std::move(ctx));
        // File reception's link route, there before the media routes.
        handler->setRoute(msg::MsgOpenURL, [this](const RoutedMessage&, FieldReader& f) {
            const int resType = f.toInt("resType");
            const std::string url = f.text("url");
            events.push_back("link " + std::to_string(resType) + " " + url);
        });
        // The lambdas record the new live source, give nowMs as the clock in milliseconds, and
        // record slide-show starts and slide jumps.
        routes = std::make_unique<MessageRoutes>(MessageRoutes::Targets{
            &dialog,
            [this](SessionId s) {
                liveSource = s;
                events.push_back("liveSource " + std::to_string(s));
            },
            [this] { return nowMs; },
            [this] { events.push_back("startSlideShow"); },
            [this](int slide) { events.push_back("gotoSlide " + std::to_string(slide)); },
        });
        routes->install(*handler);
        routes->attachWindows(&windows);
        routes->attachAudio(&audio);
    }

    // Clears events, builds the full class name from shortName, and returns what the message
    // caused. An empty payload is sent as a null pointer with length 0.
    Events send(const std::string& shortName, const std::string& json, const std::string& payload = "")
    {
        events.clear();
        const std::string className = "com.vantorel.qv.msg." + shortName;
        handler->handleMessage(payload.empty() ? nullptr : payload.data(), className, parse(json), payload.size(), kPhone);
        return events;
    }

    LogCapture log;
    Events events;
    // The recorders are declared after events, so they are built with a reference to an already
    // constructed list.
    RecordingDialog dialog{events};
    RecordingWindows windows{events};
    RecordingAudio audio{events};
    // Stays kNoSession until a live open sets it through the target.
    SessionId liveSource = kNoSession;
    std::int64_t nowMs = 100000;
    std::unique_ptr<ActHandler> handler;
    std::unique_ptr<MessageRoutes> routes;
};

struct RouteCase {
    const char* className;
    const char* json;
    const char* payload;
    Events expected;
};

TEST_F(RoutesFixture, EachClassReachesItsTarget)
{
    // Brush actions 2 and 3 swap to commands 3 and 2, and action 5 becomes command 6. A point list
    // needs an even number of coordinates, rounded with halves upward (10.5 to 11, -3.5 to -3),
    // and its width is twice the radius, rounded (2.6 gives 5). Spot takes only 0 to 3, and the
    // drawing board always posts 1 with the action in l. Live data with flag 2 is dropped, and
    // MsgLiveClose stops media and resets the live source to kNoSession, printed as -1.
    const RouteCase cases[] = {
        // The pen overlay's commands are numbered apart from the phone's actions.
        {"MsgBrush", R"({"action":0})", "", {"BRUSH 0 0"}},
        {"MsgBrush", R"({"action":1})", "", {"BRUSH 1 0"}},
        {"MsgBrush", R"({"action":2})", "", {"BRUSH 3 0"}},
        {"MsgBrush", R"({"action":3,"color":255})", "", {"BRUSH 2 255"}},
        {"MsgBrush", R"({"action":5,"size":12})", "", {"BRUSH 6 12"}},
        {"MsgBrush", R"({"action":6})", "", {}},
        {"MsgBrush", R"({"action":4,"pointRadius":2.6,"pointList":[10.5,20.4,-3.5,7]})", "",
         {"BRUSH 5 width=5 (11,20) (-3,7)"}},
        {"MsgBrush", R"({"action":4,"pointRadius":2,"pointList":[1,2,3]})", "", {}},
        {"MsgBrush", R"({"action":4,"pointRadius":2,"pointList":[1]})", "", {}},
        {"MsgBrush", R"({"action":4,"pointRadius":2})", "", {}},
        {"MsgSpot", R"({"action":0})", "", {"SPOT 0 0"}},
        {"MsgSpot", R"({"action":3})", "", {"SPOT 3 0"}},
        {"MsgSpot", R"({"action":4})", "", {}},
        {"MsgSpot", R"({"action":-1})", "", {}},
        {"MsgGlass", R"({"action":1})", "", {"GLASS 1 0"}},
        {"MsgGlass", R"({"action":9})", "", {"GLASS 9 0"}},
        {"MsgPCCamera", "{}", "", {"PC_CAMERA 0 0"}},
        {"MsgDrawingBoard", R"({"action":0})", "", {"DRAWING_BOARD 1 0"}},
        {"MsgDrawingBoard", R"({"action":5})", "", {"DRAWING_BOARD 1 5"}},
        {"MsgPhotos", R"({"index":1,"urls":["http://a/1.jpg","http://a/2.jpg"]})", "",
         {"showPhotoWall 1 http://a/1.jpg http://a/2.jpg"}},
        {"MsgPhotos", R"({"index":0})", "", {"showPhotoWall 0"}},
        // Reaches the library even while the board is closed; it ignores it then.
        {"MsgEditText", R"({"content":"黑板 text"})", "", {"setBoardText 黑板 text"}},
        {"MsgRotateEvent", R"({"degree":30})", "", {}},
        // Media links are the player's; other links go on to file reception.
        {"MsgOpenURL", R"({"resType":2,"url":"http://pc/视频.mp4"})", "", {"MEDIA_OPEN 0 url=http://pc/视频.mp4"}},
        {"MsgOpenURL", R"({"resType":0,"url":"http://x/a.doc"})", "", {"link 0 http://x/a.doc"}},
        {"MsgOpenURL", R"({"resType":1,"url":"http://x/b.doc"})", "", {"link 1 http://x/b.doc"}},
        {"MsgMediaPlay", R"({"action":0})", "", {"MEDIA_STOP 0 0"}},
        {"MsgMediaPlay", R"({"action":2})", "", {"MEDIA_PAUSE 1 0"}},
        {"MsgMediaPlay", R"({"action":3})", "", {"MEDIA_PAUSE 0 0"}},
        {"MsgMediaPlay", R"({"action":4,"position":-1})", "", {"MEDIA_SEEK position=-1 0"}},
        {"MsgMediaPlay", R"({"action":4,"position":5000000000})", "", {"MEDIA_SEEK position=5000000000 0"}},
        {"MsgMediaPlay", R"({"action":1})", "", {}},
        {"MsgMediaPlay", R"({"action":5})", "", {}},
        {"MsgMediaPlayer", R"({"action":0,"fileName":"片.mp4","fileSize":123456789012})", "",
         {"MEDIA_OPEN_STREAM 0 name=片.mp4 size=123456789012"}},
        {"MsgMediaPlayer", R"({"action":2})", "abc", {"pushStreamData abc"}},
        {"MsgMediaPlayer", R"({"action":2})", "", {"pushStreamData none"}},
        {"MsgMediaPlayer", R"({"action":5})", "", {"signalSeekDone"}},
        {"MsgMediaPlayer", R"({"action":1})", "", {}},
        {"MsgMediaPlayer", R"({"action":3})", "", {}},
        {"MsgMediaPlayer", R"({"action":4})", "", {}},
        {"MsgLiveData", "{}", "frm", {"pushLiveFrame frm"}},
        {"MsgLiveData", R"({"flag":1})", "frm", {"pushLiveFrame frm"}},
        {"MsgLiveData", R"({"flag":2})", "frm", {}},
        {"MsgLiveClose", "{}", "", {"MEDIA_STOP 0 0", "liveSource -1"}},
        {"MsgAudioPlayStart", R"({"channels":2,"sampleRate":44100})", "\x12\x10", {"audio.start 2 44100 \x12\x10"}},
        {"MsgAudioPlayData", "{}", "aac", {"audio.push aac"}},
        {"MsgAudioPlayStop", "{}", "", {"audio.stop"}},
        {"MsgPPT", R"({"action":1,"slideIndex":4})", "", {"gotoSlide 4"}},
        {"MsgPPT", R"({"action":2})", "", {}},
    };
    // Each case starts from an empty events list, because send clears it.
    for (const auto& c : cases) {
        EXPECT_EQ(send(c.className, c.json, c.payload), c.expected) << c.className << " " << c.json;
    }
}

TEST_F(RoutesFixture, RotationReachesAnOpenBoardTurnedTheOtherWay)
{
    windows.painterOpen = true;
    // The angle reaches the open board negated; in the table above, the closed board gets nothing.
    EXPECT_EQ(send("MsgRotateEvent", R"({"degree":30.5})"), Events{"setRotateAngle -30.5"});
    EXPECT_EQ(send("MsgRotateEvent", R"({"degree":-90})"), Events{"setRotateAngle 90"});
}

TEST_F(RoutesFixture, StreamFileNameIsCutTo255Characters)
{
    // A 300-character name arrives as its first 255 characters.
    const std::string name(300, 'x');
    const Events got = send("MsgMediaPlayer", R"({"action":0,"fileSize":1,"fileName":")" + name + "\"}");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "MEDIA_OPEN_STREAM 0 name=" + std::string(255, 'x') + " size=1");
}

TEST_F(RoutesFixture, LiveVideoOpenPacksSizeAndFormatAndTakesTheSource)
{
    struct Case {
        const char* json;
        const char* post;
    };
    const Case cases[] = {
        // Height in the high half, width in the low half; bit 0 the pixel
        // format, bits 1 and 2 the codec index.
        {R"({"width":1280,"height":720,"codecId":2,"pixelFormat":1})", "LIVE_VIEW_OPEN 0x2d00500 5"},
        {R"({"width":640,"height":480})", "LIVE_VIEW_OPEN 0x1e00280 0"},
        {R"({"width":640,"height":480,"codecId":null,"pixelFormat":null})", "LIVE_VIEW_OPEN 0x1e00280 0"},
        // Index 3 is past the player's three codecs: its open fails there.
        {R"({"width":16,"height":16,"codecId":7,"pixelFormat":2})", "LIVE_VIEW_OPEN 0x100010 6"},
    };
    // 1280x720 gives 0x2d00500: 720 is 0x2d0 in the high half and 1280 is 0x500 in the low half.
    // Format 1 and codec 2 give 1 + (2 << 1) = 5, and codec 7 with format 2 keeps bit 0 of the
    // format (0) plus two codec bits, (7 & 3) << 1 = 6.
    for (const auto& c : cases) {
        liveSource = kNoSession;
        // The player keeps the frames that follow before the open is handled.
        EXPECT_EQ(send("MsgLiveOpen", c.json), (Events{"announceLive", c.post, "liveSource 7"})) << c.json;
        EXPECT_EQ(liveSource, kPhone);
    }
}

TEST_F(RoutesFixture, SlideShowStartsAtMostOncePerSecond)
{
    // The start at 100000 is allowed, and 100500 and even 101000, exactly 1000 ms later, are
    // refused. 101500 is allowed, so refused requests don't move the window, and 102501 is 1001 ms
    // after it.
    const std::pair<std::int64_t, bool> requests[] = {
        {100000, true}, {100500, false}, {101000, false}, {101500, true}, {102501, true},
    };
    for (const auto& [at, starts] : requests) {
        nowMs = at;
        EXPECT_EQ(send("MsgPPT", R"({"action":0})"), starts ? Events{"startSlideShow"} : Events{}) << at;
    }
}

TEST_F(RoutesFixture, FieldOfTheWrongTypeDropsTheMessage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MsgBrush", R"({"action":[1]})"},
        {"MsgBrush", R"({"action":3,"color":"red"})"},
        {"MsgBrush", R"({"action":4,"pointRadius":2,"pointList":[1,"2"]})"},
        {"MsgBrush", R"({"action":4,"pointRadius":{},"pointList":[1,2]})"},
        {"MsgPhotos", R"({"index":0,"urls":["http://a/1.jpg",{}]})"},
        {"MsgRotateEvent", R"({"degree":"30"})"},
        {"MsgOpenURL", R"({"resType":2,"url":[]})"},
        {"MsgMediaPlay", R"({"action":4,"position":"5"})"},
        {"MsgMediaPlayer", R"({"action":0,"fileName":"a.mp4","fileSize":{}})"},
        {"MsgLiveOpen", R"({"width":[1280],"height":720})"},
        {"MsgLiveData", R"({"flag":"1"})"},
        {"MsgAudioPlayStart", R"({"channels":2,"sampleRate":[]})"},
        {"MsgPPT", R"({"action":1,"slideIndex":"4"})"},
    };
    // The board is open, so rotation is dropped only for its field type. Each drop is logged as
    // the class name followed by "dropped".
    windows.painterOpen = true;
    for (const auto& [name, json] : cases) {
        log.clear();
        EXPECT_EQ(send(name, json, "x"), Events{}) << name << " " << json;
        EXPECT_TRUE(log.has(std::string(name) + " dropped")) << name << " " << json;
    }
    // The malformed live open never set the source.
    EXPECT_EQ(liveSource, kNoSession);
}

// Leaked blocks would show as growth of the heap in use; LeakSanitizer builds
// see them directly.
std::size_t heapInUse() { return mallinfo2().uordblks; }

TEST_F(RoutesFixture, BlocksOfRefusedPostsAreFreedByThePoster)
{
    // With the dialog refusing, each route must free its own block.
    dialog.accept = false;
    const std::pair<const char*, const char*> blockPosts[] = {
        {"MsgOpenURL", R"({"resType":2,"url":"http://pc/a-rather-long-address-for-the-player/clip.mp4"})"},
        {"MsgMediaPlay", R"({"action":4,"position":1})"},
        {"MsgMediaPlayer", R"({"action":0,"fileName":"a.mp4","fileSize":1})"},
        {"MsgBrush", R"({"action":4,"pointRadius":1,"pointList":[1,2,3,4]})"},
    };
    for (const auto& [name, json] : blockPosts) {
        EXPECT_EQ(send(name, json).size(), 1u) << name;  // one refused post each
        const Json::Value inner = parse(json);
        const std::string className = std::string("com.vantorel.qv.msg.") + name;
        dialog.record = false;
        const std::size_t before = heapInUse();
        for (int i = 0; i < 10000; ++i) handler->handleMessage(nullptr, className, inner, 0, kPhone);
        const std::size_t after = heapInUse();
        // 10000 refused posts must grow the heap by less than 64 KiB; a shrinking heap counts as
        // no growth.
        EXPECT_LT(after > before ? after - before : 0, 64u * 1024) << name;
        dialog.record = true;
    }
}

// The main dialog's window as the platform registry reaches it.
struct DialogWindow : plat::MessageTarget {
    std::vector<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> posted;
    bool post(unsigned msg, std::uintptr_t w, std::intptr_t l) override
    {
        posted.emplace_back(msg, w, l);
        return true;
    }
    // send always fails; the routes in this test only post.
    bool send(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t*) override { return false; }
};

TEST(ProgramRoutesTest, PostsReachTheMainDialogWindowAndTheLiveSourceIsTheApplications)
{
    ActHandler::Context ctx;
    ctx.isAdmin = [](SessionId) { return true; };
    ctx.isIdentified = [](SessionId) { return true; };
    ActHandler handler(std::move(ctx));
    installMessageRoutes(handler);
    auto window = std::make_shared<DialogWindow>();
    const plat::WindowId id = plat::registerTarget(window);
    // The registered window becomes the main dialog that the routes post to.
    appContext().mainWnd = id;

    const auto send = [&handler](const char* name, const char* json) {
        handler.handleMessage(nullptr, std::string("com.vantorel.qv.msg.") + name, parse(json), 0, kPhone);
    };
    send("MsgBrush", R"({"action":4,"pointRadius":1,"pointList":[3,4]})");
    send("MsgLiveOpen", R"({"width":2,"height":1})");
    ASSERT_EQ(window->posted.size(), 2u);
    const auto [msg, w, l] = window->posted[0];
    EXPECT_EQ(msg, WM_BRUSH_COMMAND);
    EXPECT_EQ(w, 5u);
    // The test takes the brush block itself and so frees it, as the dialog would.
    const auto list = takeParam<BrushPointList>(static_cast<std::uintptr_t>(l));
    ASSERT_EQ(list->points.size(), 1u);
    EXPECT_EQ(list->points[0].x, 3);
    EXPECT_EQ(list->width, 2);
    // 2x1 packs as 0x10002: height 1 in the high half and width 2 in the low half.
    EXPECT_EQ(window->posted[1], std::make_tuple(WM_LIVE_VIEW_OPEN, std::uintptr_t{0x10002}, std::intptr_t{0}));
    EXPECT_EQ(appContext().liveSourceSession.load(), kPhone);

    // The dialog has gone: the seek block stays with the route, which frees it.
    plat::unregisterTarget(id);
    send("MsgMediaPlay", R"({"action":4,"position":1})");
    send("MsgLiveClose", "{}");
    EXPECT_EQ(window->posted.size(), 2u);
    EXPECT_EQ(appContext().liveSourceSession.load(), kNoSession);
    // mainWnd goes back to 0 so that later tests don't post to the unregistered window.
    appContext().mainWnd = 0;
}

}  // namespace
