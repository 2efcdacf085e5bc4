// Recording through the real dispatcher: each MsgMediaRecord action's reply,
// file names from a fixed clock (a second start in the same second included),
// SET/lastfile written only for a recording that began, the phone's voice
// reaching the file, the clear step, and action 4 posting the last recording
// to the main dialog.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>
#include <tuple>

#include "MediaTestSupport.h"
#include "RecorderTestSupport.h"
#include "ThreadRefusal.h"
#include "media/PcmPlayer.h"
#include "media/RecorderLink.h"
#include "media/ScreenCaptureService.h"
#include "media/ScreenRecorder.h"
#include "net/ActHandler.h"
#include "net/Settings.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/testing/ScriptedAudioCapture.h"
#include "ui/HeapBlocks.h"
#include "ui/WindowMessages.h"

#include <json/reader.h>

namespace {

namespace fs = std::filesystem;
using namespace castora3;

constexpr SessionId kPhone = 3;
constexpr const char* kStamp = "20161207-09.05.03";

struct DialogWindow : plat::MessageTarget {
    std::mutex lock;
    std::vector<std::tuple<unsigned, std::wstring>> posted;
    bool post(unsigned msg, std::uintptr_t, std::intptr_t l) override
    {
        std::lock_guard<std::mutex> g(lock);
        posted.emplace_back(msg, *takeParam<std::wstring>(static_cast<std::uintptr_t>(l)));
        return true;
    }
    bool send(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t*) override { return false; }
};

Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

class RecorderLinkTest : public ::testing::Test {
protected:
    RecorderLinkTest()
    {
        char pattern[] = "/tmp/castora-recordlink.XXXXXX";
        docDir_ = ::mkdtemp(pattern);
        // Each test process keeps its own settings.
        plat::profile().setRoot(settings::kCompany, "recorder-link-" + std::to_string(::getpid()));
        settings::writeText(settings::kLastFile, "");
        settings::writeText(settings::kWatermark, "");
        settings::writeInt(settings::kRecordFrameRate, 10);
        settings::writeInt(settings::kRecordQuality, 1);
        sound->setMonitor({48000, 2, 32, true}, true);
        sound->setSignal(plat::testing::ScriptedAudioCapture::tone(1000, 0.5));

        ScreenRecorder::Environment env;
        env.capture = &capture;
        env.audioCapture = sound;
        env.openSilenceOutput = [] { return std::unique_ptr<PcmPlayer>(); };
        env.clockUs = [this] { return clockUs.load(); };
        env.writeLimitBytes = writeLimit;
        env.disk = disk.disk();
        recorder = std::make_unique<ScreenRecorder>(std::move(env));

        window = std::make_shared<DialogWindow>();
        windowId = plat::registerTarget(window);

        RecorderLink::Context context;
        context.reply = [this](int state) {
            if (onReply)
                onReply(state);
            std::lock_guard<std::mutex> guard(repliesLock);
            replies.push_back(state);
        };
        context.docDir = [this] { return docDir_; };
        context.stamp = [] { return std::string(kStamp); };
        context.mainWindow = [this] { return windowId; };
        link = std::make_unique<RecorderLink>(*recorder, std::move(context));

        ActHandler::Context ctx;
        ctx.isAdmin = [](SessionId) { return true; };
        ctx.isIdentified = [](SessionId) { return true; };
        handler = std::make_unique<ActHandler>(std::move(ctx));
        link->connect(*handler);
    }
    ~RecorderLinkTest() override
    {
        handler.reset();
        recorder->stop();
        recorder->waitFinished();
        plat::unregisterTarget(windowId);
        std::error_code ec;
        fs::remove_all(docDir_, ec);
        fs::remove(plat::profile().filePath(), ec);
    }

    void send(const char* name, const std::string& json, const std::vector<std::uint8_t>& payload = {})
    {
        handler->handleMessage(payload.empty() ? nullptr : payload.data(), std::string("com.vantorel.qv.msg.") + name,
                               parse(json), payload.size(), kPhone);
    }
    void record(int action, bool voice = false)
    {
        send("MsgMediaRecord",
             R"({"action":)" + std::to_string(action) + R"(,"enableClientVoice":)" + (voice ? "true" : "false") + "}");
    }
    std::string recordDir() const { return docDir_ + "/Record"; }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(recordDir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScreenCaptureService capture{[](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        return std::make_unique<plat::FakeScreenSource>(64, 48);
    }};
    std::shared_ptr<plat::testing::ScriptedAudioCapture> sound =
        std::make_shared<plat::testing::ScriptedAudioCapture>();
    std::atomic<std::int64_t> clockUs{3'000'000};  // the recorder's clock: moves only when a test moves it
    // The room on the recording's disk.
    std::shared_ptr<std::atomic<std::int64_t>> writeLimit = std::make_shared<std::atomic<std::int64_t>>(INT64_MAX);
    recordertest::TestDisk disk;
    std::unique_ptr<ScreenRecorder> recorder;
    std::shared_ptr<DialogWindow> window;
    plat::WindowId windowId = 0;
    std::unique_ptr<RecorderLink> link;
    std::unique_ptr<ActHandler> handler;
    // The recorder's ender answers from its own thread: read through answered().
    std::mutex repliesLock;
    std::vector<int> replies;
    // Called with each answer before it is written down, on the answering thread.
    std::function<void(int state)> onReply;
    std::vector<int> answered()
    {
        std::lock_guard<std::mutex> guard(repliesLock);
        return replies;
    }
    void forgetAnswers()
    {
        std::lock_guard<std::mutex> guard(repliesLock);
        replies.clear();
    }

private:
    std::string docDir_;
};

TEST_F(RecorderLinkTest, EachActionRepliesToEveryPhoneWithOrWithoutARecording)
{
    record(2);
    record(3);
    record(0);
    record(7);  // unknown: nothing
    record(4);  // no last recording: nothing
    send("MsgMediaRecord", R"({"action":"x"})");  // not a number: dropped
    EXPECT_EQ(replies, (std::vector<int>{2, 3, 0}));
    EXPECT_TRUE(window->posted.empty());

    record(1);
    record(2);
    EXPECT_TRUE(recorder->isPaused());
    record(3);
    EXPECT_FALSE(recorder->isPaused());
    record(0);
    EXPECT_EQ(replies, (std::vector<int>{2, 3, 0, 1, 2, 3, 0}));
}

TEST_F(RecorderLinkTest, OnlyAStartReadsTheVoiceFlag)
{
    // A voice flag that is no boolean spoils a start, and nothing else.
    const auto act = [this](int action) {
        send("MsgMediaRecord", R"({"action":)" + std::to_string(action) + R"(,"enableClientVoice":"yes"})");
    };
    act(1);
    EXPECT_TRUE(replies.empty());
    EXPECT_FALSE(recorder->isRecording());

    record(1);
    act(2);
    EXPECT_TRUE(recorder->isPaused());
    act(3);
    EXPECT_FALSE(recorder->isPaused());
    act(0);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(replies, (std::vector<int>{1, 2, 3, 0}));
}

TEST_F(RecorderLinkTest, NamesComeFromTheClockAndASecondInTheSameSecondGetsTheNext)
{
    record(1);
    ASSERT_EQ(replies, (std::vector<int>{1}));
    const std::string first = recordDir() + "/" + kStamp + ".MP4";
    EXPECT_EQ(settings::readText(settings::kLastFile), first);

    // A start while recording fails, leaves the recording and SET/lastfile,
    // and leaves no file behind.
    record(1);
    EXPECT_EQ(replies.back(), -1);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(settings::readText(settings::kLastFile), first);
    EXPECT_EQ(files(), (std::vector<std::string>{std::string(kStamp) + ".MP4"}));

    record(0);
    record(1);  // the same second again
    EXPECT_EQ(replies.back(), 1);
    const std::string second = recordDir() + "/" + kStamp + "-2.MP4";
    EXPECT_EQ(settings::readText(settings::kLastFile), second);
    record(0);
    recorder->waitFinished();
    EXPECT_EQ(files(), (std::vector<std::string>{std::string(kStamp) + "-2.MP4", std::string(kStamp) + ".MP4"}));
    EXPECT_TRUE(recordertest::Probe(first).opened);
    EXPECT_TRUE(recordertest::Probe(second).opened);

    // Action 4 hands the last recording to the main dialog's player.
    record(4);
    ASSERT_EQ(window->posted.size(), 1u);
    EXPECT_EQ(std::get<0>(window->posted[0]), WM_MEDIA_OPEN);
    EXPECT_EQ(bedrock::wstr2str(std::get<1>(window->posted[0])), second);
    // Gone from the disk, or no regular file (a pipe would hold the phone's
    // thread in its open): nothing is posted.
    fs::remove(second);
    record(4);
    {
        const mediatest::PipeWatch pipe(second);
        ASSERT_TRUE(pipe.made());
        record(4);
        EXPECT_FALSE(pipe.opened());
    }
    EXPECT_EQ(window->posted.size(), 1u);
}

TEST_F(RecorderLinkTest, AStartWithoutSoundFailsAndKeepsTheLastFile)
{
    settings::writeText(settings::kLastFile, "/somewhere/older.MP4");
    sound->setServerUp(false);
    record(1);
    EXPECT_EQ(replies, (std::vector<int>{-1}));
    EXPECT_EQ(settings::readText(settings::kLastFile), "/somewhere/older.MP4");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(capture.subscriberCount(), 0);
}

TEST_F(RecorderLinkTest, ARecordFolderThatIsAFileFailsTheStartAndSaysSo)
{
    { std::ofstream(recordDir()) << "not a folder"; }
    std::vector<std::string> lines;
    bedrock::Logger logger;
    logger.setCapture([&](const std::string& line) { lines.push_back(line); });
    bedrock::setProcessLogger(&logger);
    record(1);
    bedrock::setProcessLogger(nullptr);
    EXPECT_EQ(replies, (std::vector<int>{-1}));
    EXPECT_EQ(capture.subscriberCount(), 0);
    std::string kept;
    std::getline(std::ifstream(recordDir()), kept);
    EXPECT_EQ(kept, "not a folder") << "the file in the way is left as it was";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("the folder " + recordDir() + " could not be made") != std::string::npos;
    }));
}

TEST_F(RecorderLinkTest, ARefusedVideoThreadFailsTheStartAndLeavesNothingBehind)
{
    settings::writeText(settings::kLastFile, "/somewhere/older.MP4");
    // The screen is already being captured (a live stream), so the video
    // thread is the one the system refuses.
    const std::uint64_t live = capture.start(5.0f);
    std::vector<std::string> lines;
    bedrock::Logger logger;
    logger.setCapture([&](const std::string& line) { lines.push_back(line); });
    bedrock::setProcessLogger(&logger);
    {
        const ThreadRefusal refusal;
        record(1);
    }
    bedrock::setProcessLogger(nullptr);
    EXPECT_EQ(replies, (std::vector<int>{-1}));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(settings::readText(settings::kLastFile), "/somewhere/older.MP4");
    EXPECT_EQ(capture.subscriberCount(), 1);
    EXPECT_EQ(sound->liveStreams(), 0);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("no thread for the video") != std::string::npos;
    }));

    // Threads to spare again: the next start records.
    record(1);
    record(0);
    EXPECT_EQ(replies, (std::vector<int>{-1, 1, 0}));
    capture.stop(live);
}

TEST_F(RecorderLinkTest, ADiskWithoutRoomFailsTheStartOrTheStopAndKeepsWhatWasWritten)
{
    settings::writeText(settings::kLastFile, "/somewhere/older.MP4");
    // No room for the header: the start fails and leaves no file.
    *writeLimit = 0;
    record(1);
    EXPECT_EQ(replies, (std::vector<int>{-1}));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(settings::readText(settings::kLastFile), "/somewhere/older.MP4");

    // Room for the header and what comes until the stop, but not for the
    // last fragment: the stop answers -1, and the file stays the last one
    // (what it holds plays: the recorder's own tests show that).
    *writeLimit = INT64_MAX;
    record(1);
    const std::string file = settings::readText(settings::kLastFile);
    const auto size = [&] { return static_cast<std::int64_t>(fs::file_size(file)); };
    const std::int64_t header = size();
    ASSERT_TRUE(mediatest::waitUntil([&] {
        clockUs += 100'000;  // a first fragment, whole on the disk
        return size() > header;
    }));
    *writeLimit = size();
    record(0);
    EXPECT_EQ(replies, (std::vector<int>{-1, 1, -1}));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(settings::readText(settings::kLastFile), file);
    record(0);  // nothing records now
    EXPECT_EQ(replies.back(), 0);
}

TEST_F(RecorderLinkTest, VoiceReachesTheFileAndClearEndsTheRecording)
{
    const auto chunks = recordertest::chunks(recordertest::adtsTone(44100, 2, 0.5, 1000), 3);
    record(1, true);
    ASSERT_EQ(replies, (std::vector<int>{1}));
    for (const auto& chunk : chunks) {
        clockUs += 3 * 1024 * 1000000LL / 44100;  // each chunk arrives once spoken
        send("MsgVoiceData", R"({"dataLength":)" + std::to_string(chunk.size()) + "}", chunk);
    }
    handler->clear();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(replies.size(), 1u);  // the clear step answers nobody
    const recordertest::Probe probe(settings::readText(settings::kLastFile));
    ASSERT_TRUE(probe.opened);
    EXPECT_GT(probe.audio.end, 0.5);
    EXPECT_LT(std::abs(probe.audio.end - probe.video.end), 0.1);
    ASSERT_GT(probe.sound.size(), 20000u);
    const std::vector<float> voice(probe.sound.begin() + 4410, probe.sound.begin() + 19845);  // 0.1 to 0.45 s
    EXPECT_GT(recordertest::toneShare(voice, 44100, 1000), 0.8);
}

TEST_F(RecorderLinkTest, ARecordingThatFailedEndsAtMinusOneWhereverItsStopFalls)
{
    // A failed write ends the recording on the recorder's own thread, which
    // then answers -1; the phone's stop may come while that answer is on its
    // way, after it, or at any moment of the failure. In every order the
    // phones hear nothing but -1 for the failed recording, and a stop after
    // that, or after a new start, answers as usual.
    enum class Stop { WhileTheFailureIsAnswered, AfterIt, Racing };
    struct Case {
        const char* what;
        Stop stop;
        int tries;
    };
    const Case cases[] = {{"while the failure is answered", Stop::WhileTheFailureIsAnswered, 1},
                          {"after it", Stop::AfterIt, 1},
                          {"racing the failure", Stop::Racing, 30}};
    const auto failureAnswered = [this] {
        const auto said = answered();
        return std::find(said.begin(), said.end(), -1) != said.end();
    };
    const auto phone = std::this_thread::get_id();
    std::atomic<bool> stopWhileAnswering{false};
    onReply = [&](int state) {
        if (state == -1 && std::this_thread::get_id() != phone && stopWhileAnswering.exchange(false))
            record(0);
    };
    for (const Case& c : cases) {
        for (int attempt = 0; attempt < c.tries; ++attempt) {
            SCOPED_TRACE(std::string(c.what) + ", try " + std::to_string(attempt));
            forgetAnswers();
            record(1);
            ASSERT_EQ(answered(), (std::vector<int>{1}));
            const std::string file = settings::readText(settings::kLastFile);
            const auto size = [&] { return static_cast<std::int64_t>(fs::file_size(file)); };
            const std::int64_t header = size();
            ASSERT_TRUE(mediatest::waitUntil([&] {
                clockUs += 100'000;
                return size() > header;
            }));
            stopWhileAnswering = c.stop == Stop::WhileTheFailureIsAnswered;
            *writeLimit = size() + 100;
            std::thread stopper;
            if (c.stop == Stop::Racing)
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(attempt % 10));
                    record(0);
                });
            ASSERT_TRUE(mediatest::waitUntil([&] {
                clockUs += 100'000;
                return failureAnswered();
            }));
            if (stopper.joinable())
                stopper.join();
            if (c.stop == Stop::AfterIt) {
                record(0);
                record(0);
                EXPECT_EQ(answered(), (std::vector<int>{1, -1, -1, 0})) << "the first stop is the failed one's";
            }
            // A new start waits for the recorder's own thread to have
            // answered: everything said about the failed recording is in.
            *writeLimit = INT64_MAX;
            record(1);
            record(0);
            const auto said = answered();
            ASSERT_GE(said.size(), 4u);
            const auto failed = std::vector<int>(said.begin() + 1, said.end() - 2);
            if (c.stop != Stop::AfterIt) {
                EXPECT_EQ(std::count(failed.begin(), failed.end(), -1), static_cast<long>(failed.size()))
                    << "nothing but -1 for the recording that failed";
            }
            EXPECT_EQ(std::vector<int>(said.end() - 2, said.end()), (std::vector<int>{1, 0}));
        }
    }
    onReply = nullptr;
}

}  // namespace
