// The screen-capture service against a fake screen: the rate rule, the
// subscription bookkeeping, the frame readers see, and a mode change under
// running subscribers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "../input/LogCapture.h"
#include "MediaTestSupport.h"
#include "ThreadRefusal.h"
#include "media/ScreenCaptureService.h"

namespace {

plat::ScreenSourceFactory fakeScreen(int width, int height, bool failing = false)
{
    return [=](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        auto fake = std::make_unique<plat::FakeScreenSource>(width, height);
        fake->setFailing(failing);
        return fake;
    };
}

TEST(ScreenCaptureService, RateIsTheHighestAskedAndNeverBelowFive)
{
    ScreenCaptureService service(fakeScreen(32, 16));
    const auto slow = service.start(3.0f);
    EXPECT_FLOAT_EQ(service.rate(), 5.0f);
    const auto ten = service.start(10.0f);
    const auto fast = service.start(25.0f);
    EXPECT_FLOAT_EQ(service.rate(), 25.0f);
    service.stop(fast);
    EXPECT_FLOAT_EQ(service.rate(), 10.0f);
    service.stop(ten);
    EXPECT_FLOAT_EQ(service.rate(), 5.0f);
    EXPECT_TRUE(service.isRunning());
    service.stop(slow);
    EXPECT_FALSE(service.isRunning());
    EXPECT_FLOAT_EQ(service.rate(), 5.0f);
}

TEST(ScreenCaptureService, SubscriptionsInOneInstantStaySeparate)
{
    ScreenCaptureService service(fakeScreen(32, 16));
    const auto a = service.start(10.0f);
    const auto b = service.start(10.0f);
    EXPECT_NE(a, b);
    EXPECT_EQ(service.subscriberCount(), 2);
    service.stop(a);
    EXPECT_TRUE(service.isRunning());
    service.stop(b);
    EXPECT_FALSE(service.isRunning());
}

TEST(ScreenCaptureService, StoppingAnUnknownIdChangesNothing)
{
    ScreenCaptureService service(fakeScreen(32, 16));
    service.stop(12345);  // nothing subscribed yet
    const auto a = service.start(20.0f);
    const auto b = service.start(8.0f);
    service.stop(a + b + 100);
    service.stop(a + b + 100);
    EXPECT_EQ(service.subscriberCount(), 2);
    EXPECT_FLOAT_EQ(service.rate(), 20.0f);
    EXPECT_TRUE(service.isRunning());
    service.stop(a);
    service.stop(b);
    EXPECT_FALSE(service.isRunning());
}

TEST(ScreenCaptureService, SizeIsZeroOutsideASubscription)
{
    ScreenCaptureService service(fakeScreen(48, 20));
    EXPECT_EQ(service.width(), 0);
    EXPECT_EQ(service.height(), 0);
    const auto id = service.start(5.0f);
    EXPECT_EQ(service.width(), 48);
    EXPECT_EQ(service.height(), 20);
    service.stop(id);
    EXPECT_EQ(service.width(), 0);
    EXPECT_EQ(service.height(), 0);
}

TEST(ScreenCaptureService, FrameIsBlackUntilACaptureSucceeds)
{
    ScreenCaptureService service(fakeScreen(8, 4, /*failing=*/true));
    const auto id = service.start(40.0f);
    const CaptureFrame& frame = service.lockFrame();
    EXPECT_EQ(frame.lineSize, 32);
    ASSERT_EQ(frame.pixels.size(), 8u * 4u * 4u);
    for (std::uint8_t byte : frame.pixels)
        ASSERT_EQ(byte, 0);
    service.unlockFrame();
    service.stop(id);
}

TEST(ScreenCaptureService, CapturedPixelsReachTheSharedFrame)
{
    ScreenCaptureService service(fakeScreen(8, 4));
    const auto id = service.start(40.0f);
    ASSERT_TRUE(mediatest::waitUntil([&] {
        const CaptureFrame& frame = service.lockFrame();
        const bool filled = frame.pixels[3] == 255;  // the fake writes an opaque alpha
        service.unlockFrame();
        return filled;
    }));
    service.stop(id);
}

TEST(ScreenCaptureService, NoScreenGivesASubscriptionWithoutPictures)
{
    ScreenCaptureService service([](std::string* error) -> std::unique_ptr<plat::ScreenSource> {
        *error = "no display";
        return nullptr;
    });
    const auto id = service.start(10.0f);
    EXPECT_EQ(service.width(), 0);
    EXPECT_FALSE(service.isRunning());
    service.stop(id);
    EXPECT_EQ(service.subscriberCount(), 0);
}

TEST(ScreenCaptureService, ARefusedThreadGivesASubscriptionWithoutPicturesAndTheNextStartTriesAgain)
{
    ScreenCaptureService service(fakeScreen(32, 16));
    LogCapture log;
    std::uint64_t id = 0;
    {
        const ThreadRefusal refusal;
        id = service.start(10.0f);
    }
    EXPECT_TRUE(log.has("no thread for the capture"));
    EXPECT_EQ(service.width(), 0);
    EXPECT_EQ(service.height(), 0);
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.subscriberCount(), 1);
    service.stop(id);
    EXPECT_EQ(service.subscriberCount(), 0);

    id = service.start(10.0f);
    EXPECT_EQ(service.width(), 32);
    EXPECT_TRUE(service.isRunning());
    service.stop(id);
}

CaptureFrame copyFrame(ScreenCaptureService& service)
{
    const CaptureFrame copy = service.lockFrame();
    service.unlockFrame();
    return copy;
}

// Scaling rounds: a one-colour screen scaled keeps its colour only to
// within a few steps.
bool nearly(int byte, int expected)
{
    return std::abs(byte - expected) <= 4;
}

// Whether the frame's first pixel carries that mark as its red byte.
bool frameShows(ScreenCaptureService& service, std::uint8_t mark)
{
    const CaptureFrame& frame = service.lockFrame();
    const bool shows = frame.pixels.size() >= 4 && nearly(frame.pixels[2], mark);
    service.unlockFrame();
    return shows;
}

// The display the fakes show, whose mode a test changes while the service
// holds a source opened in the old one. Each source draws its mode's mark as
// its red byte, so a reader can tell the old screen from the new. The
// service it makes reads the display's clock, which stands still until the
// test moves it: whatever is due "once a second" happens only then, however
// many frames pass meanwhile.
class ChangingDisplay {
public:
    static constexpr std::uint8_t kOldMark = 17;
    static constexpr std::uint8_t kNewMark = 211;

    ChangingDisplay(int width, int height) : width_(width), height_(height) {}

    // The display must outlive the service.
    std::unique_ptr<ScreenCaptureService> makeService()
    {
        ScreenCaptureService::Timing timing;
        timing.clock = [this] { return now_.load(); };
        return std::make_unique<ScreenCaptureService>(factory(), timing);
    }
    void advanceClock(std::int64_t ms) { now_ += ms; }

    // The source open until now no longer matches the screen; after a shrink
    // its reads fail too, as an X image larger than the screen does. Only
    // while the service holds a source and before it could have replaced it.
    void changeMode(int width, int height, bool oldReadsFail)
    {
        std::lock_guard<std::mutex> guard(lock_);
        width_ = width;
        height_ = height;
        mark_ = kNewMark;
        latest_->setMatching(false);
        latest_->setFailing(oldReadsFail);
    }

    // While gone, no source opens.
    void setGone(bool gone)
    {
        std::lock_guard<std::mutex> guard(lock_);
        gone_ = gone;
    }
    // The connection of the source in use broke: the display is lost.
    void loseTheDisplay()
    {
        std::lock_guard<std::mutex> guard(lock_);
        gone_ = true;
        latest_->setGone(true);
    }

    int asked() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return asked_;
    }
    int opened() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return opened_;
    }
    // Of the latest source, while the service holds it: captures taken,
    // captures asked for (failed ones too), and mode checks.
    int latestCaptures() const { return latest(&plat::FakeScreenSource::captures); }
    int latestCaptureCalls() const { return latest(&plat::FakeScreenSource::captureCalls); }
    int latestModeChecks() const { return latest(&plat::FakeScreenSource::modeChecks); }

    // Waits until the latest source has been asked for n more captures.
    bool waitForCaptureCalls(int n) const
    {
        const int from = latestCaptureCalls();
        return mediatest::waitUntil([&] { return latestCaptureCalls() >= from + n; });
    }

private:
    plat::ScreenSourceFactory factory()
    {
        return [this](std::string* error) -> std::unique_ptr<plat::ScreenSource> {
            std::lock_guard<std::mutex> guard(lock_);
            ++asked_;
            if (gone_) {
                *error = "no display";
                return nullptr;
            }
            auto fake = std::make_unique<plat::FakeScreenSource>(width_, height_);
            fake->setMark(mark_);
            latest_ = fake.get();
            ++opened_;
            return fake;
        };
    }
    int latest(int (plat::FakeScreenSource::*count)() const) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return latest_ ? (latest_->*count)() : 0;
    }

    std::atomic<std::int64_t> now_{1000000};
    mutable std::mutex lock_;
    int width_;
    int height_;
    std::uint8_t mark_ = kOldMark;
    plat::FakeScreenSource* latest_ = nullptr;  // owned by the service
    bool gone_ = false;
    int asked_ = 0;
    int opened_ = 0;
};

std::size_t linesWith(const LogCapture& log, const std::string& part)
{
    const auto lines = log.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Frames enough to tell a check once a second from one at every frame.
constexpr int kManyFrames = 12;

// A projector plugged in or out: the screen shrinks (the old source's reads
// fail, as an X image larger than the screen) or grows (they go on, showing
// only the old rectangle). A shrink is followed at the failed read; a growth
// only at the check once a second, and the new screen is then checked once
// a second too, never at every frame. Subscribers running across the change
// keep their size and see the new screen scaled into it; one that starts
// when all have left gets the new size.
TEST(ScreenCaptureService, AModeChangeIsFollowedAtTheSubscribedSize)
{
    struct Case {
        const char* name;
        int fromWidth, fromHeight;
        int toWidth, toHeight;
        bool oldReadsFail;
    };
    const Case cases[] = {
        {"shrink", 96, 54, 64, 36, true},
        {"grow", 64, 36, 96, 54, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingDisplay display(c.fromWidth, c.fromHeight);
        auto owned = display.makeService();
        ScreenCaptureService& service = *owned;
        LogCapture log;
        const auto first = service.start(40.0f);
        ASSERT_EQ(service.width(), c.fromWidth);
        ASSERT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kOldMark); }));
        EXPECT_EQ(display.latestModeChecks(), 0) << "no second has passed";

        display.changeMode(c.toWidth, c.toHeight, c.oldReadsFail);
        if (!c.oldReadsFail) {
            // Still readable: nothing tells of the change before the check.
            ASSERT_TRUE(display.waitForCaptureCalls(kManyFrames));
            EXPECT_EQ(display.latestModeChecks(), 0);
            EXPECT_EQ(display.opened(), 1);
            EXPECT_TRUE(frameShows(service, ChangingDisplay::kOldMark));
            display.advanceClock(ScreenCaptureService::kModeCheckMs);
        }
        ASSERT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kNewMark); }))
            << "the new screen never reached the frame";

        const CaptureFrame frame = copyFrame(service);
        EXPECT_EQ(frame.width, c.fromWidth);
        EXPECT_EQ(frame.height, c.fromHeight);
        EXPECT_EQ(frame.lineSize, c.fromWidth * 4);
        ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(c.fromWidth) * c.fromHeight * 4);
        // The fake's screen is one colour: scaled, every pixel keeps it.
        for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
            ASSERT_TRUE(nearly(frame.pixels[i + 2], ChangingDisplay::kNewMark)) << "pixel " << i / 4;
            ASSERT_TRUE(nearly(frame.pixels[i], frame.pixels[0])) << "pixel " << i / 4;
        }
        EXPECT_EQ(service.width(), c.fromWidth);
        EXPECT_EQ(service.height(), c.fromHeight);

        // The frame goes on changing with the new screen's captures.
        const std::uint8_t blue = frame.pixels[0];
        EXPECT_TRUE(mediatest::waitUntil([&] { return copyFrame(service).pixels[0] != blue; }));

        // The new screen is asked about once a second, never at every frame.
        ASSERT_TRUE(display.waitForCaptureCalls(kManyFrames));
        EXPECT_EQ(display.latestModeChecks(), 0);
        display.advanceClock(ScreenCaptureService::kModeCheckMs);
        EXPECT_TRUE(mediatest::waitUntil([&] { return display.latestModeChecks() == 1; }));
        ASSERT_TRUE(display.waitForCaptureCalls(kManyFrames));
        EXPECT_EQ(display.latestModeChecks(), 1);

        // The change is followed once and said once.
        EXPECT_EQ(display.opened(), 2);
        const std::string said = "the screen changed from " + std::to_string(c.fromWidth) + "x" +
                                 std::to_string(c.fromHeight) + " to " + std::to_string(c.toWidth) + "x" +
                                 std::to_string(c.toHeight);
        EXPECT_EQ(linesWith(log, said), 1u) << said;
        EXPECT_FALSE(log.has("could not be read"));

        // Joining a running capture takes the size the others know.
        const auto late = service.start(10.0f);
        EXPECT_EQ(service.width(), c.fromWidth);
        service.stop(first);
        service.stop(late);

        const auto fresh = service.start(10.0f);
        EXPECT_EQ(service.width(), c.toWidth);
        EXPECT_EQ(service.height(), c.toHeight);
        EXPECT_EQ(copyFrame(service).width, c.toWidth);
        service.stop(fresh);
    }
}

// The display changes its mode and cannot be opened for a while (the server
// busy with the change): the capture tries again once a second, not at every
// failed read, says so once, keeps the last picture, and follows the new
// screen once it opens.
TEST(ScreenCaptureService, AScreenThatCannotBeOpenedAgainIsTriedOnceASecondUntilItOpens)
{
    ChangingDisplay display(64, 36);
    auto owned = display.makeService();
    ScreenCaptureService& service = *owned;
    LogCapture log;
    const auto id = service.start(40.0f);
    ASSERT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kOldMark); }));

    display.setGone(true);
    display.changeMode(48, 27, /*oldReadsFail=*/true);
    // The first open, then the try when the reads begin failing.
    ASSERT_TRUE(mediatest::waitUntil([&] { return display.asked() == 2; }));
    for (int second = 1; second <= 2; ++second) {
        SCOPED_TRACE("second " + std::to_string(second));
        ASSERT_TRUE(display.waitForCaptureCalls(kManyFrames));
        EXPECT_EQ(display.asked(), 1 + second) << "tried again before the second was over";
        display.advanceClock(ScreenCaptureService::kModeCheckMs);
        ASSERT_TRUE(mediatest::waitUntil([&] { return display.asked() == 2 + second; }));
    }
    EXPECT_EQ(linesWith(log, "could not be opened again: no display"), 1u);
    EXPECT_EQ(linesWith(log, "could not be read"), 1u);
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(service.width(), 64);
    EXPECT_TRUE(frameShows(service, ChangingDisplay::kOldMark));

    display.setGone(false);
    display.advanceClock(ScreenCaptureService::kModeCheckMs);
    EXPECT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kNewMark); }));
    EXPECT_EQ(copyFrame(service).width, 64);
    EXPECT_EQ(linesWith(log, "the screen changed from 64x36 to 48x27"), 1u);
    service.stop(id);
}

// The connection to the display broke: nothing more is asked of it, nothing
// is opened in its place, not even a second later, and the subscribers keep
// the last picture until they stop.
TEST(ScreenCaptureService, ALostDisplayEndsTheCaptureWithoutAnotherCallOrOpen)
{
    ChangingDisplay display(32, 16);
    auto owned = display.makeService();
    ScreenCaptureService& service = *owned;
    LogCapture log;
    const auto id = service.start(40.0f);
    ASSERT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kOldMark); }));

    display.loseTheDisplay();
    // The line is the thread's last act.
    ASSERT_TRUE(mediatest::waitUntil([&] { return log.has("the display is gone; the capture stops"); }));
    const int calls = display.latestCaptureCalls();
    display.advanceClock(10 * ScreenCaptureService::kModeCheckMs);
    const auto second = service.start(10.0f);  // a subscriber that comes now
    EXPECT_EQ(service.width(), 32) << "it joins the capture in place";
    EXPECT_TRUE(frameShows(service, ChangingDisplay::kOldMark));
    service.stop(second);
    EXPECT_EQ(display.latestCaptureCalls(), calls);
    EXPECT_EQ(display.latestModeChecks(), 0);
    EXPECT_EQ(display.asked(), 1) << "no new screen was opened";
    EXPECT_FALSE(log.has("could not be read"));
    service.stop(id);

    const auto late = service.start(10.0f);  // after the last stop: no screen
    EXPECT_EQ(service.width(), 0);
    EXPECT_TRUE(log.has("no screen to capture: no display"));
    service.stop(late);
}

// A screen whose reads hang until the test lets them go, as an X call on a
// display that has gone may wait for ever. It tells when it is freed.
class HangingScreen : public plat::FakeScreenSource {
public:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool hanging = false;  // a read is waiting
        bool open = false;
        bool freed = false;
    };
    explicit HangingScreen(std::shared_ptr<Gate> gate) : FakeScreenSource(16, 8), gate_(std::move(gate)) {}
    ~HangingScreen() override
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->freed = true;
        gate_->changed.notify_all();
    }
    bool capture() override
    {
        std::unique_lock<std::mutex> guard(gate_->lock);
        gate_->hanging = true;
        gate_->changed.notify_all();
        gate_->changed.wait(guard, [this] { return gate_->open; });
        return FakeScreenSource::capture();
    }

private:
    std::shared_ptr<HangingScreen::Gate> gate_;
};

// The program's end does not wait for ever on a capture that hangs in the
// display's library: the stop gives up after its limit, names the thread,
// and the service goes; the thread, when its call returns at last, ends on
// what it holds.
TEST(ScreenCaptureService, AStopLeavesACaptureThatHangsAndTheServiceGoes)
{
    auto gate = std::make_shared<HangingScreen::Gate>();
    LogCapture log;
    {
        ScreenCaptureService::Timing timing;
        timing.stopLimit = std::chrono::milliseconds(50);
        ScreenCaptureService service(
            [gate](std::string*) -> std::unique_ptr<plat::ScreenSource> { return std::make_unique<HangingScreen>(gate); },
            timing);
        const auto id = service.start(40.0f);
        {
            std::unique_lock<std::mutex> guard(gate->lock);
            gate->changed.wait(guard, [&] { return gate->hanging; });
        }
        service.stop(id);
        EXPECT_TRUE(log.has("the screen capture thread did not end within 50 ms: left to the process's exit"));
        EXPECT_FALSE(service.isRunning());
        EXPECT_EQ(service.width(), 0);
    }  // the service goes while its thread hangs

    std::unique_lock<std::mutex> guard(gate->lock);
    EXPECT_FALSE(gate->freed) << "the hanging thread still holds its screen";
    gate->open = true;
    gate->changed.notify_all();
    gate->changed.wait(guard, [&] { return gate->freed; });
}

TEST(ScreenCaptureService, PeriodAndSleepFollowTheRate)
{
    struct Case {
        float rate;
        std::int64_t elapsed;
        std::int64_t period;
        std::int64_t sleep;
    };
    const Case cases[] = {
        {40.0f, 0, 25, 25},  {30.0f, 0, 33, 33},  {25.0f, 15, 40, 25},
        {25.0f, 50, 40, 0},  {5.0f, 10, 200, 190}, {10.0f, 100, 100, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenCaptureService::periodMs(c.rate), c.period) << c.rate;
        EXPECT_EQ(ScreenCaptureService::restOfPeriodMs(c.rate, c.elapsed), c.sleep) << c.rate << " " << c.elapsed;
    }
}

}  // namespace
