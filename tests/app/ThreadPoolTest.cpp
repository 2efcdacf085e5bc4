// The pool runs tasks first in, first out, waits until idle, refuses work
// once closed, and survives a failing task.
#include "net/ThreadPool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <vector>

using castora3::ThreadPool;

TEST(ThreadPool, RunsInOrderAndWaitsUntilIdle)
{
    ThreadPool single(1);
    std::mutex lock;
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(single.schedule([&, i] {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(i);
        }));
    }
    single.waitIdle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }

    ThreadPool pool(4);
    EXPECT_EQ(pool.size(), 4u);
    std::atomic<int> done{0};
    for (int i = 0; i < 1000; ++i) {
        pool.schedule([&] { ++done; });
    }
    pool.waitIdle();
    EXPECT_EQ(done.load(), 1000);
    EXPECT_TRUE(pool.isIdle());
}

TEST(ThreadPool, ClosedIntakeStillFinishesQueuedWork)
{
    std::atomic<int> done{0};
    {
        ThreadPool pool(2);
        pool.schedule([] { throw std::runtime_error("bad download"); });
        for (int i = 0; i < 50; ++i) {
            pool.schedule([&] { ++done; });
        }
        pool.closeIntake();
        EXPECT_FALSE(pool.schedule([&] { done += 1000; }));
        EXPECT_FALSE(pool.schedule(nullptr));
    }  // the destructor runs what was queued before it joins
    EXPECT_EQ(done.load(), 50);
}
