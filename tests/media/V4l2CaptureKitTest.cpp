// The PC's own capture kit where there may be no camera at all (CI has none):
// listing stays within its bound and every operation on a device that is not
// there, or not set up, answers "nothing" without blocking.
#include <gtest/gtest.h>

#include "media/CaptureKit.h"

namespace {
using namespace castora3;

TEST(V4l2CaptureKit, DevicesBeyondTheListOrNotSetUpGiveNothing)
{
    auto kit = createV4l2CaptureKit();
    const int count = kit->listDevices();
    EXPECT_GE(count, 0);
    EXPECT_LE(count, CaptureKit::kMaxDevices);
    for (int index : {count, -1}) {
        EXPECT_EQ(kit->deviceName(index), "");
        EXPECT_FALSE(kit->setupDevice(index, 1920, 1080));
    }
    for (int index : {0, count}) {
        EXPECT_EQ(kit->deviceWidth(index), 0);
        EXPECT_EQ(kit->deviceHeight(index), 0);
        EXPECT_FALSE(kit->isFrameNew(index));
        CameraPicture picture;
        EXPECT_FALSE(kit->getPixels(index, picture));
        kit->stopDevice(index);
    }
}

}  // namespace
