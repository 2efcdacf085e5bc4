// The screen-capture service against a fake screen: the rate rule, the
// subscription bookkeeping and the frame readers see.
#include <gtest/gtest.h>

#include <memory>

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
