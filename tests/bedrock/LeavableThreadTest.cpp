// A thread the program's end waits for only so long: one that ends is
// joined; one stuck (as in an X call on a display that has gone) is named in
// the log and left, and what it still holds stays alive for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

#include "../input/LogCapture.h"
#include "bedrock/Bedrock.h"

namespace {

using namespace std::chrono_literals;

// A call that does not return until the test lets it.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;      // guarded by lock
    bool passed = false;    // guarded by lock: the body got past the gate
    void wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        opened.wait(guard, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        opened.notify_all();
    }
};

TEST(LeavableThread, AThreadThatEndsIsJoinedWithoutALogLine)
{
    LogCapture log;
    const int leftBefore = bedrock::threadsLeftRunning();
    std::atomic<bool> ran{false};
    bedrock::LeavableThread thread;
    ASSERT_TRUE(thread.start([&] { ran = true; }));
    EXPECT_TRUE(thread.joinWithin(60s, "worker"));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.joinable());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(bedrock::threadsLeftRunning(), leftBefore);
    EXPECT_TRUE(thread.joinWithin(60s, "worker")) << "nothing left to join";
}

TEST(LeavableThread, AStuckThreadIsNamedLeftAndKeepsWhatItHolds)
{
    LogCapture log;
    const int leftBefore = bedrock::threadsLeftRunning();
    auto gate = std::make_shared<Gate>();
    {
        bedrock::LeavableThread thread;
        ASSERT_TRUE(thread.start([gate] {
            gate->wait();
            std::lock_guard<std::mutex> guard(gate->lock);
            gate->passed = true;
        }));
        EXPECT_FALSE(thread.joinWithin(20ms, "the screen capture thread"));
        EXPECT_FALSE(thread.joinable());
    }  // the owner goes while its thread is stuck
    EXPECT_TRUE(log.has("the screen capture thread did not end within 20 ms: left to the process's exit"));
    EXPECT_EQ(bedrock::threadsLeftRunning(), leftBefore + 1);

    // The call returns late: the thread goes on with what it holds.
    gate->release();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(gate->lock);
            if (gate->passed) break;
        }
        std::this_thread::sleep_for(1ms);
    }
}

TEST(LeavableThread, ARefusedStartLeavesNothingToJoin)
{
    bedrock::setThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(EAGAIN, std::generic_category(), "thread refused");
    });
    bedrock::LeavableThread thread;
    const bool started = thread.start([] {});
    bedrock::setThreadStarter(nullptr);
    EXPECT_FALSE(started);
    EXPECT_FALSE(thread.joinable());
    EXPECT_TRUE(thread.joinWithin(1ms, "worker"));
    EXPECT_TRUE(thread.start([] {})) << "the next start is tried anew";
    EXPECT_TRUE(thread.joinWithin(60s, "worker"));
}

}  // namespace
