// The dispatcher: who may drive the PC, the class table, field errors, typed
// text, volume and screenshots.
#include "Fakes.h"
#include "LogCapture.h"
#include "net/ActHandler.h"
#include "net/MessageCatalogue.h"
#include "platform/testing/RecordingDevices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace castora3;
namespace fs = std::filesystem;

namespace {

// The fixture's isAdmin accepts only kController, and identified starts with kController and
// kViewer, so kStranger begins unidentified.
constexpr SessionId kController = 7, kViewer = 8, kStranger = 9;

// Builds an ActHandler over recording devices and lambdas that read the fixture's own members, so
// a test changes who is identified or who owns the live stream just by editing identified or
// liveSource before it sends.
struct DispatchFixture : ::testing::Test {
    DispatchFixture() {
        fs::create_directories(docDir);
        ActHandler::Context ctx;
        ctx.injector = injector;
        ctx.clipboard = clipboard;
        ctx.volume = volume;
        ctx.grabber = grabber;
        ctx.dialog = &dialog;
        ctx.windows = &windows;
        ctx.isAdmin = [](SessionId s) { return s == kController; };
        // Captures this, so later inserts into or erases from identified change the answer at
        // dispatch time.
        ctx.isIdentified = [this](SessionId s) { return identified.count(s) > 0; };
        ctx.liveSourceSession = [this] { return liveSource; };
        ctx.docDir = [this] { return docDir.string(); };
        handler = std::make_unique<ActHandler>(std::move(ctx));
        // Routes for the live-stream classes and MsgSpot only record class name and session, so a
        // routed message shows up as an entry in routed.
        for (const char* name : {msg::MsgLive, msg::MsgLiveOpen, msg::MsgLiveData, msg::MsgLiveClose, msg::MsgSpot})
            handler->setRoute(name, [this](const RoutedMessage& m, FieldReader&) { routed.push_back({m.className, m.session}); });
    }
    // Removes the per-process document directory together with any Snapshot files the screenshot
    // tests wrote.
    ~DispatchFixture() override { fs::remove_all(docDir); }

    void send(const std::string& className, const Json::Value& inner, SessionId from = kController) {
        // Every test message goes in with a null first argument and 0 as the fourth; only class
        // name, body and sender vary between tests.
        handler->handleMessage(nullptr, className, inner, 0, from);
    }
    static Json::Value key(int code) {
        Json::Value v;
        v["keyCode"] = code;
        return v;
    }

    LogCapture log;
    // The process id in the name keeps test processes running at the same time out of each other's
    // directories.
    fs::path docDir = fs::temp_directory_path() / ("input-dispatch-" + std::to_string(::getpid()));
    std::shared_ptr<plat::testing::RecordingInjector> injector = std::make_shared<plat::testing::RecordingInjector>();
    std::shared_ptr<plat::testing::RecordingClipboard> clipboard = std::make_shared<plat::testing::RecordingClipboard>();
    std::shared_ptr<plat::testing::RecordingVolume> volume = std::make_shared<plat::testing::RecordingVolume>();
    std::shared_ptr<plat::testing::RecordingScreenGrabber> grabber = std::make_shared<plat::testing::RecordingScreenGrabber>();
    RecordingDialog dialog;
    RecordingWindows windows;
    SessionId liveSource = kNoSession;
    std::vector<std::pair<std::string, SessionId>> routed;
    std::set<SessionId> identified{kController, kViewer};  // what the server would answer
    std::unique_ptr<ActHandler> handler;
};

}  // namespace

TEST_F(DispatchFixture, SenderRule) {
    struct Case {
        const char* className;
        SessionId from;
        SessionId liveSource;
        bool carriedOut;
        const char* logPart;  // expected log line when dropped
    };
    // Each row gives a class, a sender and the live-stream owner. Unidentified senders are dropped
    // before anything else; viewers may start a stream with MsgLive or MsgLiveOpen but may send
    // MsgLiveData or MsgLiveClose only while liveSource is themselves; the controller is obeyed in
    // every row, including data on a viewer's stream.
    const Case cases[] = {
        {msg::MsgKeyEvent, kStranger, kNoSession, false, "has not identified"},
        {msg::MsgLive, kStranger, kNoSession, false, "has not identified"},
        {msg::MsgKeyEvent, kViewer, kNoSession, false, "does not control"},
        {msg::MsgSpot, kViewer, kNoSession, false, "does not control"},
        {msg::MsgKeyEvent, kController, kNoSession, true, nullptr},
        {msg::MsgSpot, kController, kNoSession, true, nullptr},
        {msg::MsgLive, kViewer, kNoSession, true, nullptr},
        {msg::MsgLiveOpen, kViewer, kNoSession, true, nullptr},
        {msg::MsgLiveData, kViewer, kNoSession, false, "does not control"},
        {msg::MsgLiveClose, kViewer, kController, false, "does not control"},
        {msg::MsgLiveData, kViewer, kViewer, true, nullptr},
        {msg::MsgLiveClose, kViewer, kViewer, true, nullptr},
        {msg::MsgLiveData, kController, kViewer, true, nullptr},
    };
    for (const Case& c : cases) {
        injector->reset();
        routed.clear();
        log.clear();
        // Set before sending because the liveSourceSession lambda reads it while the handler
        // checks the sender.
        liveSource = c.liveSource;
        send(c.className, key(19), c.from);
        // A message counts as carried out if it was routed or caused any injection; key(19) serves
        // as the body for every class.
        const bool done = !routed.empty() || !injector->injections().empty();
        EXPECT_EQ(done, c.carriedOut) << c.className << " from " << c.from;
        if (c.logPart) {
            EXPECT_TRUE(log.has(c.logPart)) << c.className << " from " << c.from;
        }
    }
}

// In order: the unidentified key event is dropped, the identified MsgLive is routed, and after the
// erase and sessionGone the second MsgLive is dropped, leaving one route and no keys.
TEST_F(DispatchFixture, IdentificationAndDepartureChangeWhoIsObeyed) {
    send(msg::MsgKeyEvent, key(19), kStranger);
    identified.insert(kStranger);
    send(msg::MsgLive, Json::Value(), kStranger);
    identified.erase(kStranger);
    handler->sessionGone(kStranger);
    send(msg::MsgLive, Json::Value(), kStranger);
    EXPECT_TRUE(injector->keys().empty());
    EXPECT_EQ(routed.size(), 1u);
}

TEST_F(DispatchFixture, ClassNamesOutsideWhatPhonesSendAreUnknown) {
    // Near misses of real class names, different casing, a bare name and the empty string must
    // each log "unknown msg: " followed by that name.
    for (const std::string name : {"mouse-event", "com.vantorel.qv.msg.MsgServerInfo", "com.vantorel.qv.msg.MsgClientInfo",
                                   "com.vantorel.qv.msg.msgkeyevent", "MsgKeyEvent", ""}) {
        log.clear();
        send(name, key(19));
        EXPECT_TRUE(log.has("unknown msg: " + name)) << name;
    }
    EXPECT_TRUE(injector->injections().empty());
    // A class phones send whose component has not registered does nothing, quietly.
    log.clear();
    // MsgBrush is a known class with no route in the fixture, so it is dropped with no log line at
    // all, unlike the unknown names above.
    send(msg::MsgBrush, Json::Value());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DispatchFixture, AFieldOfTheWrongTypeDropsOnlyThatMessage) {
    Json::Value bad;
    // A string in the integer field action is a conversion error: the whole message is dropped and
    // the log names both the class and the field.
    bad["action"] = "1";
    bad["absolute"] = true;
    bad["dx"] = 10;
    bad["dy"] = 10;
    send(msg::MsgMouseEvent, bad);
    EXPECT_TRUE(injector->injections().empty());
    EXPECT_TRUE(log.has(msg::MsgMouseEvent));
    EXPECT_TRUE(log.has("action"));

    Json::Value good;
    good["action"] = 4.9;      // reals read as integers are cut
    good["absolute"] = 0;      // and integers as booleans
    good["dx"] = 0.5;
    good["dy"] = Json::Value(); // null reads as 0
    // Every field here passes the field rules, so exactly one mouse input must be injected.
    send(msg::MsgMouseEvent, good);
    EXPECT_EQ(injector->mouse(), (std::vector<plat::MouseInput>{{plat::kMouseMove, 1, 0}}));
}

TEST_F(DispatchFixture, TypedTextIsPastedAndKeptOnTheClipboard) {
    Json::Value text;
    text["text"] = "caf\xC3\xA9";
    send(msg::MsgInputText, text);
    // The clipboard keeps the UTF-8 bytes exactly as sent, and the paste that follows accounts for
    // four injections.
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{"caf\xC3\xA9"});
    EXPECT_EQ(injector->injections().size(), 4u);

    // No clipboard: no Ctrl+V into whatever has the focus.
    injector->reset();
    // With the clipboard unavailable, setting the text fails and the handler must inject nothing
    // at all.
    clipboard->available = false;
    send(msg::MsgInputText, text);
    EXPECT_TRUE(injector->injections().empty());
}

TEST_F(DispatchFixture, VolumeIsReadByTheFieldRules) {
    Json::Value v;
    // Four bodies in turn: an integer, a real, a negative integer and a string.
    for (Json::Value level : {Json::Value(50), Json::Value(100.9), Json::Value(-1), Json::Value("50")}) {
        v["volume"] = level;
        send(msg::MsgVolume, v);
    }
    // The string is a conversion error and never reaches the device; out of
    // range values do, and the device refuses them.
    EXPECT_EQ(volume->asked, (std::vector<int>{50, 100, -1}));
}

TEST_F(DispatchFixture, ScreenshotsInOneSecondGetTheirOwnFiles) {
    send(msg::MsgScreenshot, Json::Value());
    send(msg::MsgScreenshot, Json::Value());
    send(msg::MsgScreenshot, Json::Value());
    // The three requests arrive within the same second, so they must still be given three
    // different names.
    ASSERT_EQ(grabber->paths.size(), 3u);
    EXPECT_EQ(std::set<std::string>(grabber->paths.begin(), grabber->paths.end()).size(), 3u);
    for (const auto& p : grabber->paths) {
        EXPECT_EQ(fs::path(p).parent_path(), docDir / "Snapshot");
        EXPECT_EQ(fs::path(p).extension(), ".jpg");
    }
}

// reserveSnapshotPath keeps the first name bare and, as each call claims its name, the next call
// with the same stamp gets -2, then -3; a directory that does not exist yields an empty string.
TEST(SnapshotPath, TakenNamesGetANumber) {
    const fs::path dir = fs::temp_directory_path() / ("input-snap-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    EXPECT_EQ(ActHandler::reserveSnapshotPath(dir, "20260101-10.00.00"), (dir / "20260101-10.00.00.jpg").string());
    EXPECT_EQ(ActHandler::reserveSnapshotPath(dir, "20260101-10.00.00"), (dir / "20260101-10.00.00-2.jpg").string());
    EXPECT_EQ(ActHandler::reserveSnapshotPath(dir, "20260101-10.00.00"), (dir / "20260101-10.00.00-3.jpg").string());
    EXPECT_EQ(ActHandler::reserveSnapshotPath((dir / "missing").string(), "x"), "");
    fs::remove_all(dir);
}

TEST_F(DispatchFixture, AThrowingRouteDoesNotEndTheReceivingThread) {
    // The route throws on purpose; the exception text must reach the log and the handler must keep
    // taking messages.
    handler->setRoute(msg::MsgGlass, [](const RoutedMessage&, FieldReader&) { throw std::runtime_error("boom"); });
    send(msg::MsgGlass, Json::Value());
    EXPECT_TRUE(log.has("boom"));
    send(msg::MsgKeyEvent, key(19));
    // The single key event sent after the throw leaves two entries in keys(), so dispatch carried
    // on normally.
    EXPECT_EQ(injector->keys().size(), 2u);
}

// Steps run in ClearStep order, not in the order they were added: LiveStream first, then both
// ReceivedFiles steps in the order added, then Recording, then PhoneAudio.
TEST_F(DispatchFixture, ClearEndsTheLiveStreamFirstWhoeverStartedFirst) {
    std::vector<std::string> order;
    handler->addClearStep(ClearStep::PhoneAudio, [&] { order.push_back("audio"); });
    handler->addClearStep(ClearStep::ReceivedFiles, [&] { order.push_back("files"); });
    handler->addClearStep(ClearStep::Recording, [&] { order.push_back("recording"); });
    handler->addClearStep(ClearStep::LiveStream, [&] { order.push_back("live"); });
    handler->addClearStep(ClearStep::ReceivedFiles, [&] { order.push_back("files 2"); });
    handler->clear();
    EXPECT_EQ(order, (std::vector<std::string>{"live", "files", "files 2", "recording", "audio"}));
}

TEST_F(DispatchFixture, APhoneLeavingMidStrokeLeavesNoButtonHeld) {
    const auto motion = [](int action) {
        Json::Value v;
        v["action"] = action;
        v["absolute"] = true;
        v["dx"] = 100;
        v["dy"] = 100;
        return v;
    };
    constexpr unsigned LUP = plat::kMouseLeftUp;
    struct Case {
        const char* name;
        std::vector<int> actions;
        bool released;
    };
    // Per the case names, actions 0, 1 and 2 act as press, release and move; only a press with no
    // later 1 leaves a button for clear to release.
    const Case cases[] = {
        {"down, moves, gone", {0, 2, 2}, true},
        {"down and up, gone", {0, 2, 1}, false},
        {"nothing pressed", {2}, false},
    };
    for (const Case& c : cases) {
        for (int action : c.actions) send(msg::MsgMotionEvent, motion(action));
        // Counted after the motions, so only what clear itself injects is compared.
        const std::size_t before = injector->mouse().size();
        dialog.penDowns.clear();
        // Here clear stands for the phone leaving: with a press still held it must inject one
        // left-button-up and report the pen as up to the dialog.
        handler->clear();
        const auto& mouse = injector->mouse();
        if (c.released) {
            ASSERT_EQ(mouse.size(), before + 1) << c.name;
            EXPECT_EQ(mouse.back().flags, LUP) << c.name;
            EXPECT_EQ(dialog.penDowns, std::vector<bool>{false}) << c.name;
        } else {
            EXPECT_EQ(mouse.size(), before) << c.name;
        }
        handler->clear();  // a second departure finds nothing to release
        EXPECT_EQ(injector->mouse().size(), before + (c.released ? 1 : 0)) << c.name;
    }
}

TEST_F(DispatchFixture, WindowsAndRoutesCanBeAttachedAndDetachedWhileRunning) {
    windows.painterOpen = true;
    // With windows detached the key is handled without touching RecordingWindows; after
    // reattaching, the same key calls nextPage on it.
    handler->attachWindows(nullptr);
    send(msg::MsgKeyEvent, key(92));
    EXPECT_TRUE(windows.calls.empty());
    handler->attachWindows(&windows);
    send(msg::MsgKeyEvent, key(92));
    EXPECT_EQ(windows.calls, std::vector<std::string>{"nextPage 0"});

    // Setting an empty function removes the route, so MsgSpot no longer reaches the recorder.
    handler->setRoute(msg::MsgSpot, {});
    send(msg::MsgSpot, Json::Value());
    EXPECT_TRUE(routed.empty());
}
