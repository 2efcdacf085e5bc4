// The screen-capture service against a fake screen: the rate rule, the
// subscription bookkeeping, the frame readers see, and a mode change under
// running subscribers.
#include <gtest/gtest.h>

#include <algorithm>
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
// its red byte, so a reader can tell the old screen from the new.
class ChangingDisplay {
public:
    static constexpr std::uint8_t kOldMark = 17;
    static constexpr std::uint8_t kNewMark = 211;

    ChangingDisplay(int width, int height) : width_(width), height_(height) {}

    // The display must outlive the service that takes this.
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
    // Captures of the latest source, while the service holds it.
    int latestCaptures() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return latest_ ? latest_->captures() : 0;
    }

private:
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

// A projector plugged in or out: the screen shrinks (the old source's reads
// fail, as an X image larger than the screen) or grows (they go on, showing
// only the old rectangle). Subscribers running across the change keep their
// size and see the new screen scaled into it; one that starts when all have
// left gets the new size.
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
        ScreenCaptureService service(display.factory());
        LogCapture log;
        const auto first = service.start(40.0f);
        ASSERT_EQ(service.width(), c.fromWidth);
        ASSERT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kOldMark); }));

        display.changeMode(c.toWidth, c.toHeight, c.oldReadsFail);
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

        // Captures of the new screen enough to span one and a half periods
        // between checks of the mode: the change is followed once, said once.
        const int enough =
            static_cast<int>(3 * ScreenCaptureService::kModeCheckMs / ScreenCaptureService::periodMs(40.0f) / 2);
        EXPECT_TRUE(mediatest::waitUntil([&] { return display.latestCaptures() >= enough; }));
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
// busy with the change, a lost connection): the capture keeps trying, says so
// once, keeps the last picture, and follows the new screen once it opens.
TEST(ScreenCaptureService, AScreenThatCannotBeOpenedAgainIsTriedUntilItOpens)
{
    ChangingDisplay display(64, 36);
    ScreenCaptureService service(display.factory());
    LogCapture log;
    const auto id = service.start(40.0f);
    ASSERT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kOldMark); }));

    display.setGone(true);
    display.changeMode(48, 27, /*oldReadsFail=*/true);
    // The first open, the try when the reads begin failing, and two more.
    ASSERT_TRUE(mediatest::waitUntil([&] { return display.asked() >= 4; }));
    EXPECT_EQ(linesWith(log, "could not be opened again: no display"), 1u);
    EXPECT_EQ(linesWith(log, "could not be read"), 1u);
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(service.width(), 64);
    EXPECT_TRUE(frameShows(service, ChangingDisplay::kOldMark));

    display.setGone(false);
    EXPECT_TRUE(mediatest::waitUntil([&] { return frameShows(service, ChangingDisplay::kNewMark); }));
    EXPECT_EQ(copyFrame(service).width, 64);
    EXPECT_EQ(linesWith(log, "the screen changed from 64x36 to 48x27"), 1u);
    service.stop(id);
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
