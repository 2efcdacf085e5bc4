// Binding the whiteboard library: exports found by name, missing ones skipped,
// and the library kept loaded while any call is still inside it.
#include <gtest/gtest.h>

#include <thread>

#include "ui/PainterApi.h"
#include "fixture/PainterFixtureControl.h"

namespace {
using namespace castora3;

void driveEveryExport(PainterApi& api)
{
    api.setPainterBackground(0x43452D);
    api.setOwner(77);
    api.openPainter();
    api.insertImage(L"/tmp/a.png");
    api.setInputText(L"hi");
    api.imageZoom(true);
    api.nextPage(false);
    api.setRotateAngle(-30.5f);
    api.clearPainter();
    api.closePainter();
}

class PainterApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::clearCalls();
        fixture::resetUnloaded();
    }
};

TEST_F(PainterApiTest, CompleteLibraryReceivesEveryCallWithItsArguments)
{
    PainterApi api;
    ASSERT_TRUE(api.bind(FIXTURE_FULL));
    EXPECT_EQ(api.resolvedCount(), 11);
    driveEveryExport(api);
    EXPECT_TRUE(api.isPainterOpened());
    EXPECT_EQ(fixture::calls(),
              "setPainterBackground:4408621;setOwner:77;openPainter;insertImage:/tmp/a.png;"
              "setInputText:hi;imageZoom:1;nextPage:0;setRotateAngle:-30;clearPainter;"
              "closePainter;isPainterOpened;");
    api.unbind();
    EXPECT_TRUE(fixture::unloaded());
}

TEST_F(PainterApiTest, MissingExportIsSkippedAndTheRestStillWork)
{
    PainterApi api;
    ASSERT_TRUE(api.bind(FIXTURE_PARTIAL));
    EXPECT_EQ(api.resolvedCount(), 10);
    api.nextPage(true);
    api.imageZoom(false);
    EXPECT_EQ(fixture::calls(), "imageZoom:0;");
}

TEST_F(PainterApiTest, MissingLibraryMakesEveryCallANoOp)
{
    PainterApi api;
    EXPECT_FALSE(api.bind("/nonexistent/libInkboard.so"));
    EXPECT_FALSE(api.isBound());
    driveEveryExport(api);
    EXPECT_FALSE(api.isPainterOpened());
    api.unbind();
    EXPECT_EQ(fixture::calls(), "");
}

TEST_F(PainterApiTest, CallsAfterUnbindDoNothing)
{
    PainterApi api;
    ASSERT_TRUE(api.bind(FIXTURE_FULL));
    api.unbind();
    driveEveryExport(api);
    EXPECT_FALSE(api.isPainterOpened());
    EXPECT_EQ(fixture::calls(), "");
}

// A receiving thread inside an export while the dialog ends must return into
// loaded code: unloading waits for it.
TEST_F(PainterApiTest, UnbindWaitsForACallStillInsideTheLibrary)
{
    PainterApi api;
    ASSERT_TRUE(api.bind(FIXTURE_FULL));
    fixture::holdNextCall();
    std::thread receiver([&] { api.nextPage(true); });
    while (!fixture::insideCall())
        std::this_thread::yield();

    std::thread ui([&] { api.unbind(); });
    while (api.isBound())
        std::this_thread::yield();
    // Give a faulty unbind every chance to unload under the held call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fixture::unloaded());

    fixture::release();
    receiver.join();
    ui.join();
    EXPECT_TRUE(fixture::unloaded());
    EXPECT_EQ(fixture::calls(), "nextPage:1;");
}

}  // namespace
