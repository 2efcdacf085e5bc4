// The PowerPoint companion stand-in answering the bridge's protocol, with a
// renderer that writes placeholder slides: opens echo their id, images are
// written only under a usable md5 into an absolute folder, datagrams from any
// port but the bridge's are ignored, and the end of a show is reported.
#include "LoopbackPeer.h"

#include "LibreOfficeRenderer.h"
#include "SlideCompanion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct FakeRendererState {
    std::atomic<int> shows{0};
    std::atomic<int> renders{0};
    std::atomic<bool> showEnded{false};
};

class FakeRenderer : public siblings::SlideRenderer {
public:
    explicit FakeRenderer(FakeRendererState& state) : state_(state) {}
    bool startShow(const std::string&) override
    {
        ++state_.shows;
        return true;
    }
    bool showEnded() override { return state_.showEnded.exchange(false); }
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
    FakeRendererState& state_;
};

class SlideCompanionProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/slide-companion.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        presentation_ = dir_ + "/lesson.pptx";
        std::ofstream(presentation_) << "slides";
        companion_ = std::make_unique<siblings::SlideCompanion>(std::make_unique<FakeRenderer>(state_), 0,
                                                                bridge_.port());
        ASSERT_TRUE(companion_->bind());
        loop_ = std::thread([this] { companion_->run(stop_); });
    }
    void TearDown() override
    {
        stop_ = true;
        loop_.join();
        fs::remove_all(dir_);
    }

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
    Json::Value reply = ask(R"({"cmd":"open","file":")" + presentation_ + R"(","id":7})");
    EXPECT_EQ(reply["cmd"].asString(), "rep-open");
    EXPECT_EQ(reply["ret"].asInt(), 1);
    EXPECT_EQ(reply["id"].asInt(), 7);
    reply = ask(R"({"cmd":"open","file":")" + dir_ + R"(/missing.pptx","id":8})");
    EXPECT_EQ(reply["ret"].asInt(), 0);
    EXPECT_EQ(reply["id"].asInt(), 8);
    EXPECT_EQ(state_.shows, 1);
}

TEST_F(SlideCompanionProtocol, ImagesAreWrittenOnlyUnderAUsableName)
{
    // Without an open presentation there is nothing to render.
    EXPECT_EQ(ask(R"({"cmd":"get-image","dir":")" + dir_ + R"(","md5":"abc"})")["ret"].asInt(), 0);
    ask(R"({"cmd":"open","file":")" + presentation_ + R"(","id":1})");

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
    LoopbackPeer stranger;
    stranger.send(companion_->port(), R"({"cmd":"open","file":")" + presentation_ + R"(","id":1})");
    EXPECT_EQ(stranger.receive(300), "");
    EXPECT_EQ(ask(R"({"cmd":"open","file":")" + presentation_ + R"(","id":2})")["id"].asInt(), 2);
    EXPECT_EQ(state_.shows, 1);
}

TEST_F(SlideCompanionProtocol, EndOfTheShowIsReported)
{
    state_.showEnded = true;
    EXPECT_EQ(bridge_.receive(), "{\"cmd\":\"notify-quit\"}\n");
}

// The office program hands a second show start to the instance that already
// shows, and that start's process ends at once: the show is over only when
// every show process has ended. The fake office writes its pid beside the
// file it shows; a "long" file is shown until it is ended.
class OfficeShowProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/office-show.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        office_ = dir_ + "/office";
        std::ofstream(office_) << "#!/bin/sh\n"
                                  "for file; do :; done\n"
                                  "echo $$ > \"$file.pid.tmp\" && mv \"$file.pid.tmp\" \"$file.pid\"\n"
                                  "case \"$file\" in *long*) exec sleep 600;; esac\n";
        fs::permissions(office_, fs::perms::owner_all);
    }
    void TearDown() override
    {
        if (showing_ > 0) ::kill(showing_, SIGKILL);
        fs::remove_all(dir_);
    }

    // The pid the fake office wrote for file, once it has written it.
    int pidOf(const std::string& file) const
    {
        for (int tries = 0; tries < 3000; ++tries) {
            std::ifstream in(file + ".pid");
            int pid = 0;
            if (in >> pid) return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // Waits until the process has ended and only waits for its parent to reap it.
    static bool ended(int pid)
    {
        for (int tries = 0; tries < 3000; ++tries) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(in, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string dir_, office_;
    int showing_ = 0;
};

TEST_F(OfficeShowProcesses, ShowEndsWhenItsLastProcessHasEnded)
{
    siblings::LibreOfficeRenderer renderer(office_);
    EXPECT_FALSE(renderer.showEnded());  // nothing shown yet

    const std::string shown = dir_ + "/long.odp", handedOver = dir_ + "/again.odp";
    ASSERT_TRUE(renderer.startShow(shown));
    ASSERT_TRUE(renderer.startShow(handedOver));
    const int showing = showing_ = pidOf(shown), handOver = pidOf(handedOver);
    ASSERT_GT(showing, 0);
    ASSERT_GT(handOver, 0);
    ASSERT_TRUE(ended(handOver));
    EXPECT_FALSE(renderer.showEnded()) << "the first show still runs";

    ::kill(showing, SIGTERM);
    ASSERT_TRUE(ended(showing));
    showing_ = 0;
    EXPECT_TRUE(renderer.showEnded());
    EXPECT_FALSE(renderer.showEnded()) << "reported once";
}

}  // namespace
