// The window registry as core code sees it: recording fakes stand in for windows.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/Messages.h"

namespace {

struct Recorded {
    unsigned msg;
    std::uintptr_t w;
    std::intptr_t l;
};

// A fake target. post records the message under the lock and succeeds; send records it the same
// way and answers twice the first parameter.
class RecordingTarget : public plat::MessageTarget {
public:
    bool post(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard<std::mutex> g(lock);
        got.push_back({msg, w, l});
        return true;
    }
    bool send(unsigned msg, std::uintptr_t w, std::intptr_t l, std::intptr_t* result) override {
        post(msg, w, l);
        if (result) *result = static_cast<std::intptr_t>(w) * 2;
        return true;
    }
    std::mutex lock;
    std::vector<Recorded> got;
};

TEST(MessageRegistry, DeliversToTheRegisteredTargetWithParametersIntact) {
    auto target = std::make_shared<RecordingTarget>();
    plat::WindowId id = plat::registerTarget(target);
    ASSERT_NE(id, 0u);

    // Every bit of the unsigned parameter is set, and the signed one is large and negative; both
    // must arrive unchanged.
    const std::uintptr_t bigW = ~std::uintptr_t{0};
    const std::intptr_t negL = -123456789012345;
    EXPECT_TRUE(plat::postMessage(id, plat::WM_USER + 133, bigW, negL));
    std::intptr_t result = 0;
    // The fake's send returns 21 × 2 = 42.
    EXPECT_TRUE(plat::sendMessage(id, plat::WM_USER + 1, 21, 0, &result));
    EXPECT_EQ(result, 42);

    // The send was recorded through post, so there are two entries.
    ASSERT_EQ(target->got.size(), 2u);
    EXPECT_EQ(target->got[0].msg, plat::WM_USER + 133);
    EXPECT_EQ(target->got[0].w, bigW);
    EXPECT_EQ(target->got[0].l, negL);
    plat::unregisterTarget(id);
}

TEST(MessageRegistry, GoneTargetsFailAndTheirIdsAreNeverReused) {
    auto first = std::make_shared<RecordingTarget>();
    plat::WindowId a = plat::registerTarget(first);
    plat::unregisterTarget(a);
    plat::WindowId b = plat::registerTarget(std::make_shared<RecordingTarget>());

    EXPECT_NE(a, b);
    // An unregistered id fails for both post and send, and the first target receives nothing.
    EXPECT_FALSE(plat::postMessage(a, plat::WM_USER, 0, 0));
    EXPECT_FALSE(plat::sendMessage(a, plat::WM_USER, 0, 0));
    // Id 0 is never a target: posting to it fails, and registering null returns it.
    EXPECT_FALSE(plat::postMessage(0, plat::WM_USER, 0, 0));
    EXPECT_TRUE(first->got.empty());
    EXPECT_EQ(plat::registerTarget(nullptr), 0u);
    plat::unregisterTarget(b);
}

}  // namespace
