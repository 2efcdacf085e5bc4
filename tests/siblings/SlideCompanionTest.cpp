// The PowerPoint companion stand-in answering the bridge's protocol, with a
// renderer that keeps a three-slide show in memory and writes placeholder
// slides: opens echo their id, "f5" and "goto" start or move the show,
// images are written only under a usable md5 into an absolute folder,
// datagrams from any port but the bridge's are ignored, and the end of a show
// is reported.
#include "LoopbackPeer.h"

#include "SlideCompanion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared between the test thread and the companion's loop thread through the renderer. calls,
// running and endedShows are guarded by lock; renders is atomic, so the test reads it without the
// lock.
struct FakeRendererState {
    std::mutex lock;
    std::vector<std::string> calls;  // "open", "show 2", "goto 1"
    bool running = false;
    int endedShows = 0;
    std::atomic<int> renders{0};

    // Hands back the calls so far and empties the list, so each check sees only the calls since
    // the previous take.
    std::vector<std::string> takeCalls()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(calls, {});
    }
    // Counts pending ends rather than setting a flag: two endShow calls before the loop polls
    // still yield two showEnded() == true results.
    void endShow()
    {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
        ++endedShows;
    }
};

// A fixed three-slide deck whose open always succeeds. Any refused open or image request in these
// tests must therefore come from the companion's own checks made before it reaches the renderer.
class FakeRenderer : public siblings::SlideRenderer {
public:
    explicit FakeRenderer(FakeRendererState& state) : state_(state) {}
    bool open(const std::string&) override
    {
        record("open");
        return true;
    }
    int slideCount() override { return 3; }
    bool showRunning() override
    {
        std::lock_guard<std::mutex> guard(state_.lock);
        return state_.running;
    }
    // record takes state_.lock itself and std::mutex is not recursive, so the guard is taken only
    // after record returns.
    bool startShow(int slide) override
    {
        record("show " + std::to_string(slide));
        std::lock_guard<std::mutex> guard(state_.lock);
        state_.running = true;
        return true;
    }
    bool gotoSlide(int slide) override
    {
        record("goto " + std::to_string(slide));
        return true;
    }
    // Consumes one pending end per call. Each ended show is reported once, and a poll with none
    // pending reports nothing.
    bool showEnded() override
    {
        std::lock_guard<std::mutex> guard(state_.lock);
        if (state_.endedShows == 0) return false;
        --state_.endedShows;
        return true;
    }
    // Writes <md5>_000.png to <md5>_002.png into dir and returns 3. For example, md5 "0a1b2c"
    // makes "0a1b2c_002.png" the last file.
    int renderImages(const std::string&, const std::string& dir, const std::string& md5) override
    {
        ++state_.renders;
        for (int index = 0; index < 3; ++index) {
            char name[96];
            std::snprintf(name, sizeof name, "%s_%03d.png", md5.c_str(), index);
            std::ofstream(dir + "/" + name) << "png";
        }
        return 3;
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(state_.lock);
        state_.calls.push_back(call);
    }
    FakeRendererState& state_;
};

// The companion listens on a system-chosen port (0) and obeys only datagrams from bridge_'s port.
// bind must succeed before the loop thread starts, and run loops until stop_ is set.
class SlideCompanionProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/slide-companion.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        presentation_ = dir_ + "/lesson.pptx";
        std::ofstream(presentation_) << "slides";
        // state_ is declared before companion_, so the renderer's reference to it outlives the
        // companion at destruction.
        companion_ = std::make_unique<siblings::SlideCompanion>(std::make_unique<FakeRenderer>(state_), 0,
                                                                bridge_.port());
        ASSERT_TRUE(companion_->bind());
        loop_ = std::thread([this] { companion_->run(stop_); });
    }
    // The loop must see stop_ and be joined before the std::thread is destroyed; destroying a
    // joinable thread would end the process.
    void TearDown() override
    {
        stop_ = true;
        loop_.join();
        fs::remove_all(dir_);
    }

    // Sends from the bridge's port and blocks for the next datagram, parsed as JSON, so it suits
    // only commands that the companion answers.
    Json::Value ask(const std::string& text)
    {
        bridge_.send(companion_->port(), text);
        return bridge_.receiveJson();
    }

    LoopbackPeer bridge_;
    FakeRendererState state_;
    std::unique_ptr<siblings::SlideCompanion> companion_;
    std::atomic<bool> stop_{false};
    std::thread loop_;
    std::string dir_, presentation_;
};

TEST_F(SlideCompanionProtocol, OpenAnswersWithTheOpensId)
{
    // The path is spliced into raw-string JSON without escaping, which holds because mkdtemp paths
    // contain no quotes or backslashes.
    Json::Value reply = ask(R"({"cmd":"open","file":")" + presentation_ + R"(","id":7})");
    EXPECT_EQ(reply["cmd"].asString(), "rep-open");
    EXPECT_EQ(reply["ret"].asInt(), 1);
    EXPECT_EQ(reply["id"].asInt(), 7);
    // A missing file still gets an answer carrying its id, with ret 0. The single "open" recorded
    // shows the renderer was never asked to load it.
    reply = ask(R"({"cmd":"open","file":")" + dir_ + R"(/missing.pptx","id":8})");
    EXPECT_EQ(reply["ret"].asInt(), 0);
    EXPECT_EQ(reply["id"].asInt(), 8);
    EXPECT_EQ(state_.takeCalls(), std::vector<std::string>{"open"}) << "a missing file is not loaded";
}

TEST_F(SlideCompanionProtocol, ImagesAreWrittenOnlyUnderAUsableName)
{
    // Without an open presentation there is nothing to render.
    EXPECT_EQ(ask(R"({"cmd":"get-image","dir":")" + dir_ + R"(","md5":"abc"})")["ret"].asInt(), 0);
    ask(R"({"cmd":"open","file":")" + presentation_ + R"(","id":1})");

    // A path-like md5, an empty md5, a relative folder and a 65-character md5 are each answered
    // with ret 0, and renders staying 0 shows none reached the renderer.
    const std::string refused[] = {
        R"({"cmd":"get-image","dir":")" + dir_ + R"(","md5":"../../escape"})",
        R"({"cmd":"get-image","dir":")" + dir_ + R"(","md5":""})",
        R"({"cmd":"get-image","dir":"relative/dir","md5":"abc"})",
        R"({"cmd":"get-image","dir":")" + dir_ + R"(","md5":)" + std::string("\"") + std::string(65, 'f') + "\"}",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ask(text)["ret"].asInt(), 0);
    }
    EXPECT_EQ(state_.renders, 0);

    const std::string cache = dir_ + "/.temp";  // made when missing
    const Json::Value reply = ask(R"({"cmd":"get-image","dir":")" + cache + R"(","md5":"0a1b2c"})");
    EXPECT_EQ(reply["cmd"].asString(), "rep-get-image");
    EXPECT_EQ(reply["ret"].asInt(), 3);
    EXPECT_EQ(reply["md5"].asString(), "0a1b2c");
    EXPECT_TRUE(fs::exists(cache + "/0a1b2c_002.png"));
}

TEST_F(SlideCompanionProtocol, OnlyTheBridgePortIsObeyed)
{
    // A peer on another port gets no answer within 300 ms and causes no renderer call, while the
    // bridge's own open right after is served.
    LoopbackPeer stranger;
    stranger.send(companion_->port(), R"({"cmd":"open","file":")" + presentation_ + R"(","id":1})");
    EXPECT_EQ(stranger.receive(300), "");
    EXPECT_EQ(ask(R"({"cmd":"open","file":")" + presentation_ + R"(","id":2})")["id"].asInt(), 2);
    EXPECT_EQ(state_.takeCalls(), std::vector<std::string>{"open"});
}

TEST_F(SlideCompanionProtocol, EveryEndedShowIsReportedOnce)
{
    // Two ends give two notify-quit datagrams. The reply to the ask that follows arriving next
    // shows no third notification was queued.
    state_.endShow();
    state_.endShow();
    EXPECT_EQ(bridge_.receive(), "{\"cmd\":\"notify-quit\"}\n");
    EXPECT_EQ(bridge_.receive(), "{\"cmd\":\"notify-quit\"}\n");
    // An empty md5 is refused but still answered, which makes this request usable as a sync point.
    EXPECT_EQ(ask(R"({"cmd":"get-image","dir":"/","md5":""})")["cmd"].asString(), "rep-get-image")
        << "nothing else came before the answer";
}

// "f5" starts the open presentation from its first slide; "goto" moves a
// running show, starts one at that slide when none runs, and ignores slides
// outside the deck (counted from 0, as the images are numbered).
TEST_F(SlideCompanionProtocol, ShowAndGotoFollowThePhone)
{
    // Commands without an answer are followed by one that has an answer, so
    // the companion has handled them when it comes.
    const auto sendAll = [this](std::initializer_list<std::string> commands) {
        // The companion handles datagrams in order, so the answer to this refused get-image
        // arrives only after every command sent before it has run.
        for (const auto& text : commands) bridge_.send(companion_->port(), text);
        ask(R"({"cmd":"get-image","dir":"/","md5":""})");
        return state_.takeCalls();
    };
    using Calls = std::vector<std::string>;
    // With nothing open, neither f5 nor goto reaches the renderer.
    EXPECT_EQ(sendAll({R"({"cmd":"f5"})", R"({"cmd":"goto","slide":1})"}), Calls{})
        << "nothing is open";
    ask(R"({"cmd":"open","file":")" + presentation_ + R"(","id":1})");
    state_.takeCalls();

    // No show is running, so goto 1 starts one at slide 1.
    EXPECT_EQ(sendAll({R"({"cmd":"goto","slide":1})"}), Calls{"show 1"});
    // Now a show runs, so each goto moves it instead of starting another.
    EXPECT_EQ(sendAll({R"({"cmd":"goto","slide":2})", R"({"cmd":"goto","slide":0})"}), (Calls{"goto 2", "goto 0"}));
    // Slide 3 lies past the last index (2) of the three-slide deck; -1, the string "2" and a
    // missing slide are also dropped.
    EXPECT_EQ(sendAll({R"({"cmd":"goto","slide":3})", R"({"cmd":"goto","slide":-1})",
                       R"({"cmd":"goto","slide":"2"})", R"({"cmd":"goto"})"}),
              Calls{});
    // f5 calls startShow(0) even though a show already runs.
    EXPECT_EQ(sendAll({R"({"cmd":"f5"})"}), Calls{"show 0"});
    // endShow clears running, so the next goto starts a new show at slide 2 instead of moving.
    state_.endShow();
    EXPECT_EQ(bridge_.receive(), "{\"cmd\":\"notify-quit\"}\n");
    EXPECT_EQ(sendAll({R"({"cmd":"goto","slide":2})"}), Calls{"show 2"});
}

}  // namespace
