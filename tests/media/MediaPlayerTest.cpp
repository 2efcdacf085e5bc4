// The full-screen player on the test display with the test sound server:
// files and their sound played to the end, pause and seek, sound only, an
// MP3's cover as a file and as served by a phone, a stale end message, the
// phone's live video, what input on the window tells the phones, and opens
// whose threads the system refuses.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "MediaFixtures.h"
#include "MediaTestSupport.h"
#include "ServingPhone.h"
#include "media/CVideoStatic.h"
#include "media/MediaPlayer.h"
#include "net/MessageCatalogue.h"
#include "platform/CursorDisplay.h"
#include "platform/ScreenGrab.h"
#include "platform/testing/RecordingDevices.h"
#include "ui/WindowMessages.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Rgb;

// The software GL driver SDL's renderer loads keeps a few blocks in its own
// globals and is unloaded with the renderer; the leak checker would then count
// them as lost. Kept loaded, they stay reachable.
void pinGlDriver()
{
    static void* driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

long peakResidentKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QApplication& app()
{
    // The player's log lines show beside a failure.
    static bedrock::Logger log;
    bedrock::setProcessLogger(&log);
    static int argc = 1;
    static char name[] = "media_player_display_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// Runs the window system's events until done() or a generous limit.
bool runUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// Makes the system refuse the n-th thread started through bedrock from now on
// (1: the first), as it does when out of memory or threads.
class RefusedThread {
public:
    explicit RefusedThread(int nth)
    {
        bedrock::setThreadStarter([this, nth](std::function<void()> body) {
            if (++started_ == nth)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        });
    }
    ~RefusedThread() { bedrock::setThreadStarter(nullptr); }
    RefusedThread(const RefusedThread&) = delete;
    RefusedThread& operator=(const RefusedThread&) = delete;

private:
    int started_ = 0;  // touched by the starting thread alone
};

struct Sent {
    std::string className;
    Json::Value inner;
    bool toAll = false;
};

// The fixtures are made once for the whole run.
struct Media {
    // One folder per test process: runs side by side never share files.
    fs::path folder = fs::temp_directory_path() / ("castora-player-media-" + std::to_string(getpid()));
    std::string clip, silent, longer, tone, cover, changing;

    Media()
    {
        fs::create_directories(folder);
        clip = write("clip.mp4", 320, 240, 15, 2.0, {200, 30, 30}, 44100);
        silent = write("silent.mp4", 320, 240, 20, 0.5, {30, 30, 200}, 0);
        longer = write("long.mp4", 320, 240, 25, 10.0, {30, 200, 30}, 44100);
        tone = write("tone.m4a", 0, 0, 0, 1.2, {}, 44100);
        cover = (folder / "cover.mp3").string();
        fixtures::writeMp3WithCover(cover, 1.0, {230, 230, 20});
        changing = (folder / "changing.aac").string();
        fixtures::writeAacChangingMidway(changing, 0.5, 440.0);
    }
    ~Media() { fs::remove_all(folder); }

    std::string write(const char* name, int width, int height, int fps, double seconds, Rgb colour, int rate)
    {
        fixtures::MediaSpec spec;
        spec.width = width;
        spec.height = height;
        spec.fps = fps;
        spec.colour = [colour](int) { return colour; };
        spec.sampleRate = rate;
        spec.seconds = seconds;
        const std::string path = (folder / name).string();
        fixtures::writeMediaFile(path, spec);
        return path;
    }
};

Media& media()
{
    static Media files;
    return files;
}

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinGlDriver();
        app();
        media();
        cursor = std::make_shared<plat::testing::RecordingCursorDisplay>();
        plat::installCursorDisplay(cursor);
        MediaPlayer::Links links;
        links.sendToAll = [this](const char* className, const Json::Value& inner) { record(className, inner, true); };
        links.sendToIdentified = [this](const char* className, const Json::Value& inner) {
            record(className, inner, false);
            if (phone && std::string(className) == msg::MsgMediaPlayer)
                phone->request(inner);
        };
        player = std::make_unique<MediaPlayer>(links);
    }
    void TearDown() override
    {
        player.reset();
        phone.reset();
        plat::installCursorDisplay(nullptr);
    }

    void record(const char* className, const Json::Value& inner, bool toAll)
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back({className, inner, toAll});
    }
    void clearSent()
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.clear();
    }
    std::vector<Sent> sentOf(const std::string& className)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Sent> found;
        for (const Sent& s : sent)
            if (s.className == className)
                found.push_back(s);
        return found;
    }
    int stateReports(int state)
    {
        int n = 0;
        for (const Sent& s : sentOf(msg::MsgMediaPlayState))
            n += s.inner["state"].asInt() == state && s.toAll;
        return n;
    }

    // The colour at the middle of the screen, as a grab of the root window shows it.
    static QColor screenMiddle()
    {
        const std::string path = (media().folder / "grab.jpg").string();
        auto grabber = plat::systemScreenGrabber();
        if (!grabber || !grabber->saveScreenJpeg(path))
            return {};
        const QImage image(QString::fromStdString(path));
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    static bool near(const QColor& c, Rgb expected)
    {
        return std::abs(c.red() - expected.r) < 40 && std::abs(c.green() - expected.g) < 40 &&
               std::abs(c.blue() - expected.b) < 40;
    }
    bool showsColour(Rgb expected)
    {
        QColor seen;
        const bool shown = runUntil([&] { return near(seen = screenMiddle(), expected); }, 5000);
        if (!shown)
            ADD_FAILURE() << "the screen shows " << seen.red() << "," << seen.green() << "," << seen.blue();
        return shown;
    }

    bool playsToTheEnd() { return runUntil([this] { return !player->isPlaying(); }); }

    std::mutex lock;
    std::vector<Sent> sent;
    std::shared_ptr<plat::testing::RecordingCursorDisplay> cursor;
    std::unique_ptr<mediatest::ServingPhone> phone;
    std::unique_ptr<MediaPlayer> player;
};

TEST_F(MediaPlayerTest, AFilePlayedToItsEndShowsEveryPictureAndReportsOneStop)
{
    struct Case {
        const std::string& path;
        std::uint64_t pictures;
        Rgb colour;
    };
    for (const Case& c : {Case{media().clip, 30, {200, 30, 30}}, Case{media().silent, 10, {30, 30, 200}}}) {
        SCOPED_TRACE(c.path);
        const std::uint64_t before = player->videoView().framesSet();
        clearSent();
        ASSERT_TRUE(player->openFile(bedrock::str2wstr(c.path)));
        EXPECT_TRUE(player->hasVideoWindow());
        EXPECT_GT(player->duration(), 0);
        // Held on a picture, the screen is looked at without a race with the end.
        ASSERT_TRUE(runUntil([&] { return player->videoView().framesSet() > before; }));
        player->setPaused(true);
        showsColour(c.colour);
        player->setPaused(false);
        ASSERT_TRUE(playsToTheEnd());
        EXPECT_EQ(player->videoView().framesSet() - before, c.pictures);
        EXPECT_EQ(stateReports(0), 1);
        EXPECT_EQ(sentOf(msg::MsgMediaPlayState).size(), 1u);
        EXPECT_FALSE(player->hasVideoWindow());
    }
    // One hide per show, one show per hide.
    EXPECT_EQ(cursor->steps(), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(cursor->count(), 0);
}

TEST_F(MediaPlayerTest, PauseHoldsTheClockAndASeekWhilePausedTakesEffectOnResume)
{
    ASSERT_TRUE(player->openFile(bedrock::str2wstr(media().longer)));
    const std::int64_t duration = player->duration();
    EXPECT_NEAR(static_cast<double>(duration), 10e6, 2e5);
    ASSERT_TRUE(runUntil([&] { return player->position() > 500000; }));

    // The first position that differs from where the clock stood tells where
    // the playback went on from, however late this thread looks.
    const auto resumeFrom = [&](std::int64_t held) {
        player->setPaused(false);
        std::int64_t now = held;
        EXPECT_TRUE(runUntil([&] { return (now = player->position()) != held; }));
        return now;
    };

    player->setPaused(true);
    runFor(100);
    const std::int64_t held = player->position();
    runFor(400);
    EXPECT_EQ(player->position(), held);

    player->seek(6000000);
    runFor(300);
    EXPECT_EQ(player->position(), held) << "nothing moves while paused";
    const std::int64_t jumped = resumeFrom(held);
    EXPECT_GE(jumped, 6000000 - 100000);
    EXPECT_LT(jumped, 7000000);

    // Out of range: ignored.
    player->setPaused(true);
    runFor(100);
    const std::int64_t before = player->position();
    for (const std::int64_t outside : {std::int64_t(-1), duration, duration + 1000000})
        player->seek(outside);
    runFor(300);
    const std::int64_t after = resumeFrom(before);
    EXPECT_GT(after, before);
    EXPECT_LT(after, before + 1000000);

    // 0 rewinds.
    player->seek(0);
    ASSERT_TRUE(runUntil([&] { return player->position() < after; }));
    EXPECT_TRUE(player->isPlaying());
    player->stop();
    EXPECT_EQ(stateReports(0), 1);
}

TEST_F(MediaPlayerTest, SoundOnlyPlaysWithoutAWindowAndFollowsItsClock)
{
    for (const std::string* path : {&media().tone, &media().changing, &media().cover}) {
        SCOPED_TRACE(*path);
        clearSent();
        ASSERT_TRUE(player->openFile(bedrock::str2wstr(*path)));
        EXPECT_FALSE(player->hasVideoWindow()) << "an MP3's cover is not shown";
        ASSERT_TRUE(runUntil([&] { return player->position() > 300000 || !player->isPlaying(); }));
        ASSERT_TRUE(playsToTheEnd());
        EXPECT_EQ(stateReports(0), 1);
        EXPECT_EQ(player->videoView().framesSet(), 0u);
    }
    EXPECT_TRUE(cursor->steps().empty());
}

// The pictures are paced against the sound's clock: the media time of the
// chunk last filled paired with that same chunk's latency. While the next
// chunk is being filled, its media time is already known but none of it has
// reached the device, so the clock must still read the chunk before: never
// past the point the new chunk starts at. A clock that paired the new time
// with the old chunk's latency would read most of a chunk ahead there.
TEST_F(MediaPlayerTest, WhileAChunkIsFilledTheSoundClockReadsNoFurtherThanItsStart)
{
    struct Fill {
        std::int64_t chunkStartUs;
        std::optional<std::int64_t> heardUs;
    };
    std::mutex fillsLock;
    std::vector<Fill> fills;
    player->setSoundFilledHook([&](std::int64_t chunkStartUs, std::optional<std::int64_t> heardUs) {
        std::lock_guard<std::mutex> guard(fillsLock);
        fills.push_back({chunkStartUs, heardUs});
    });
    ASSERT_TRUE(player->openFile(bedrock::str2wstr(media().clip)));
    ASSERT_TRUE(playsToTheEnd());
    player->setSoundFilledHook({});

    std::lock_guard<std::mutex> guard(fillsLock);
    ASSERT_GE(fills.size(), 10u) << "two seconds of sound in chunks of 93 ms";
    for (std::size_t i = 0; i < fills.size(); ++i) {
        SCOPED_TRACE("fill " + std::to_string(i));
        ASSERT_TRUE(fills[i].heardUs.has_value());
        // A microsecond's rounding per chunk in the media times.
        EXPECT_LE(*fills[i].heardUs, fills[i].chunkStartUs + 1000);
    }
}

TEST_F(MediaPlayerTest, AnMp3ServedByThePhoneShowsItsCover)
{
    phone = std::make_unique<mediatest::ServingPhone>(
        fixtures::readFile(media().cover),
        [this](const std::uint8_t* data, std::size_t n) { player->pushStreamData(data, n); },
        [this] { player->signalSeekDone(); });
    castora3::StreamFileInfo info;
    const std::wstring name = L"song.mp3";
    std::copy(name.begin(), name.end(), info.fileName);
    info.fileSize = static_cast<std::int64_t>(fs::file_size(media().cover));
    ASSERT_TRUE(player->openStream(info));
    EXPECT_TRUE(player->hasVideoWindow());
    ASSERT_TRUE(runUntil([&] { return player->videoView().framesSet() > 0; }));
    player->setPaused(true);
    showsColour({230, 230, 20});
    player->setPaused(false);
    EXPECT_GE(player->videoView().framesSet(), 1u);
    ASSERT_TRUE(playsToTheEnd());
    EXPECT_EQ(stateReports(0), 1);
    for (const Sent& s : sentOf(msg::MsgMediaPlayer))
        EXPECT_FALSE(s.toAll) << "requests go to identified phones only";
    EXPECT_GE(phone->reads(), 1);
}

TEST_F(MediaPlayerTest, AStaleEndMessageSparesANewPlayback)
{
    ASSERT_TRUE(player->openFile(bedrock::str2wstr(media().silent)));
    const std::uint64_t first = player->generation();
    ASSERT_TRUE(player->openFile(bedrock::str2wstr(media().longer)));
    plat::postMessage(player->id(), castora3::WM_MEDIA_STOP, first, 0);
    runFor(200);
    EXPECT_TRUE(player->isPlaying());
    plat::postMessage(player->id(), castora3::WM_MEDIA_STOP, player->generation(), 0);
    EXPECT_TRUE(runUntil([&] { return !player->isPlaying(); }));
    EXPECT_EQ(stateReports(0), 2);  // the first playback's stop and this one
}

TEST_F(MediaPlayerTest, StoppingWhileStoppedAndFailedOpensReportNothing)
{
    player->stop();
    EXPECT_FALSE(player->openFile(L"/nonexistent/clip.mp4"));
    EXPECT_FALSE(player->openFile(std::wstring(2047, L'a')));  // 2048 bytes with its end
    EXPECT_FALSE(player->openLive(320, 240, 1, 3));            // no fourth live codec
    player->stop();
    EXPECT_TRUE(sentOf(msg::MsgMediaPlayState).empty());
    EXPECT_TRUE(cursor->steps().empty());
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(MediaPlayerTest, ALocalNameThatIsNoRegularFileFailsWithoutBeingOpened)
{
    // Opening a pipe would wait for a writer and hold the user interface.
    const mediatest::PipeWatch pipe((media().folder / "pipe.mp4").string());
    ASSERT_TRUE(pipe.made());
    for (const std::string& name : {pipe.path(), "file:" + pipe.path(), media().folder.string()})
        EXPECT_FALSE(player->openFile(bedrock::str2wstr(name))) << name;
    EXPECT_FALSE(pipe.opened());
    EXPECT_TRUE(sentOf(msg::MsgMediaPlayState).empty());

    // A regular file named either way plays.
    EXPECT_TRUE(player->openFile(bedrock::str2wstr("file:" + media().silent)));
    player->stop();
}

// A small file claiming a huge picture: refused before it is decoded, not
// decoded into gigabytes.
TEST_F(MediaPlayerTest, APictureClaimingMoreThanTheBoundIsRefusedWithoutDecodingIt)
{
    const std::string path = (media().folder / "huge.png").string();
    {
        QImage huge(16000, 16000, QImage::Format_Mono);  // 32 MB here, 1 GB once decoded to colour
        huge.fill(0);
        ASSERT_TRUE(huge.save(QString::fromStdString(path)));
    }
    const long peakBefore = peakResidentKb();
    EXPECT_FALSE(player->openFile(bedrock::str2wstr(path)));
    EXPECT_LT(peakResidentKb() - peakBefore, 256 * 1024);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(sentOf(msg::MsgMediaPlayState).empty());
    EXPECT_TRUE(cursor->steps().empty());
}

TEST_F(MediaPlayerTest, LiveFramesShowAndTheFormatBitSwapsRedAndBlue)
{
    const Rgb red{210, 20, 20};
    struct Case {
        int codec;
        int bgra;
        Rgb shown;
    };
    for (const Case& c : {Case{0, 1, red}, Case{0, 0, {20, 20, 210}}, Case{1, 1, red}}) {
        SCOPED_TRACE(c.codec * 10 + c.bgra);
        const auto frames = c.codec == 0 ? fixtures::encodeH264Frames(320, 240, 10, red)
                                         : fixtures::encodeVp8Frames(320, 240, 10, red);
        ASSERT_FALSE(frames.empty());
        ASSERT_TRUE(player->openLive(320, 240, c.bgra, c.codec));
        EXPECT_TRUE(player->hasVideoWindow());
        for (const auto& frame : frames)
            player->pushLiveFrame(frame.data(), frame.size());
        EXPECT_TRUE(runUntil([&] { return player->videoView().framesSet() > 0; }));
        showsColour(c.shown);
        player->stop();
        const std::uint64_t shown = player->videoView().framesSet();
        player->pushLiveFrame(frames[0].data(), frames[0].size());  // after the stop: ignored
        runFor(100);
        EXPECT_EQ(player->videoView().framesSet(), shown);
    }
}

TEST_F(MediaPlayerTest, ALiveFrameThatMeetsTheStopIsNotKeptForTheNextSession)
{
    const auto frames = fixtures::encodeH264Frames(320, 240, 2, {20, 200, 20});
    ASSERT_TRUE(player->openLive(320, 240, 1, 0));
    // The stop comes while the phone's frame is on its way into the queue.
    player->setLiveFrameMadeHook([this] { player->stop(); });
    player->pushLiveFrame(frames[0].data(), frames[0].size());
    player->setLiveFrameMadeHook({});
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->liveFramesWaiting(), 0u);

    ASSERT_TRUE(player->openLive(320, 240, 1, 0));
    EXPECT_EQ(player->liveFramesWaiting(), 0u);
    player->stop();
}

TEST_F(MediaPlayerTest, FramesSentBetweenTheAskAndTheOpenAreDecodedInTheirSession)
{
    // The phone sends its first frames (the decoder's set-up among them)
    // right behind its ask, before the user-interface thread opens the player,
    // here while it still plays an earlier session.
    const Rgb green{20, 200, 20};
    const auto stale = fixtures::encodeH264Frames(320, 240, 2, {200, 20, 20});
    const auto frames = fixtures::encodeH264Frames(320, 240, 5, green);
    ASSERT_TRUE(player->openLive(320, 240, 1, 0));
    player->announceLive();
    for (const auto& frame : frames)
        player->pushLiveFrame(frame.data(), frame.size());
    EXPECT_EQ(player->liveFramesWaiting(), 0u);  // not the running session's
    ASSERT_TRUE(player->openLive(320, 240, 1, 0));
    EXPECT_TRUE(runUntil([&] { return player->videoView().framesSet() > 0; }));
    showsColour(green);
    player->stop();

    // An ask whose open fails keeps nothing for the next session.
    player->announceLive();
    player->pushLiveFrame(stale[0].data(), stale[0].size());
    EXPECT_FALSE(player->openLive(320, 240, 1, 3));
    ASSERT_TRUE(player->openLive(320, 240, 1, 0));
    EXPECT_EQ(player->liveFramesWaiting(), 0u);
    player->stop();
}

TEST_F(MediaPlayerTest, AnOpenWhoseThreadIsRefusedFailsCleanlyAndTheNextOneWorks)
{
    struct Case {
        const char* what;
        int refused;  // which of the open's threads
        std::function<bool()> open;
    };
    const auto file = [this](const std::string& path) {
        return [this, path] { return player->openFile(bedrock::str2wstr(path)); };
    };
    const Case cases[] = {
        {"film, its display thread", 1, file(media().clip)},
        {"film, its reading thread", 2, file(media().clip)},
        {"sound only, its reading thread", 1, file(media().tone)},
        {"live video, its decoding thread", 1, [this] { return player->openLive(320, 240, 1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearSent();
        {
            RefusedThread refusal(c.refused);
            EXPECT_FALSE(c.open());
        }
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(player->hasVideoWindow());
        EXPECT_TRUE(sentOf(msg::MsgMediaPlayState).empty()) << "a failed open reports nothing itself";

        ASSERT_TRUE(c.open());
        EXPECT_TRUE(player->isPlaying());
        player->stop();
    }
    // Every show of the window was undone.
    EXPECT_EQ(cursor->count(), 0);
}

TEST_F(MediaPlayerTest, InputOnThePictureGoesToTheIdentifiedPhones)
{
    const auto frames = fixtures::encodeH264Frames(320, 240, 3, {20, 200, 20});
    ASSERT_TRUE(player->openLive(320, 240, 1, 0));
    for (const auto& frame : frames)
        player->pushLiveFrame(frame.data(), frame.size());
    ASSERT_TRUE(runUntil([&] { return player->videoView().framesSet() > 0; }));
    runFor(100);

    // The picture fills the window's height, centred.
    const ShownRect shown = shownRect(player->width(), player->height(), 320, 240);
    const QPointF corner(shown.left, shown.top);
    QMouseEvent press(QEvent::MouseButtonPress, corner, player->mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(player.get(), &press);
    const QPointF border(shown.left / 2.0, shown.top + 10.0);
    QMouseEvent outside(QEvent::MouseButtonPress, border, player->mapToGlobal(border), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(player.get(), &outside);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, XK_a, 0, "a");
    QCoreApplication::sendEvent(player.get(), &key);

    const std::vector<Sent> events = sentOf(msg::MouseEvent);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].toAll);
    EXPECT_EQ(events[0].inner["event"].asInt(), 0x8002);
    EXPECT_DOUBLE_EQ(events[0].inner["x"].asDouble(), 0.0);
    EXPECT_DOUBLE_EQ(events[0].inner["y"].asDouble(), 0.0);
    EXPECT_EQ(events[1].inner["type"].asInt(), 1);
    EXPECT_EQ(events[1].inner["vk"].asUInt(), 0x41u);
}

}  // namespace
