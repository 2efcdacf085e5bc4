// ThreadPool: the four workers of the program and their FIFO of tasks.
#include "net/ThreadPool.h"

#include "bedrock/Bedrock.h"

#include <platform/CrashHandler.h>

#include <exception>

namespace castora3 {

// Each worker holds a crash stack object for its whole run of workerLoop, which returns only once
// stopping_ is set and the queue is empty.
ThreadPool::ThreadPool(std::size_t workers)
{
    for (std::size_t i = 0; i < workers; ++i) {
        workers_.emplace_back([this] {
            // A task that overflows its stack must still leave the crash dump.
            plat::CrashStack crashStack;
            workerLoop();
        });
    }
}

ThreadPool::~ThreadPool()
{
    // The order matters. Closing intake first makes later schedule calls fail, and waitIdle lets
    // queued and running tasks finish. Only then does stopping_ let idle workers return so they
    // can be joined. The destructor must not run inside a task, because waitIdle would wait on
    // that task's own running_ count.
    closeIntake();
    waitIdle();
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

bool ThreadPool::schedule(std::function<void()> task)
{
    // An empty function is refused with false, just as a closed intake is.
    if (!task) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!intakeOpen_) {
            return false;
        }
        queue_.push_back(std::move(task));
    }
    // Notifying outside the lock still wakes one worker, because the task is already queued under
    // the lock.
    wake_.notify_one();
    return true;
}

void ThreadPool::closeIntake()
{
    std::lock_guard<std::mutex> guard(lock_);
    intakeOpen_ = false;
}

void ThreadPool::waitIdle()
{
    std::unique_lock<std::mutex> guard(lock_);
    // Returns at once when already idle. Tasks scheduled during the wait lengthen it.
    idle_.wait(guard, [this] { return queue_.empty() && running_ == 0; });
}

bool ThreadPool::isIdle()
{
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.empty() && running_ == 0;
}

void ThreadPool::workerLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard(lock_);
            // The predicate guards against spurious wakeups.
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // While stopping, workers keep taking tasks until the queue is empty.
            if (queue_.empty()) {
                return;  // stopping, nothing left
            }
            task = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the same lock as the pop, so waitIdle never sees an empty queue with
            // zero running while a task is about to start.
            ++running_;
        }
        // A failing task must not take its worker with it.
        try {
            task();
        } catch (const std::exception& e) {
            bedrock::logout("threadpool task failed: %s", e.what());
        } catch (...) {
            bedrock::logout("threadpool task failed");
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            --running_;
            // Only the worker that leaves the pool idle wakes the waiters.
            if (queue_.empty() && running_ == 0) {
                idle_.notify_all();
            }
        }
    }
}

}  // namespace castora3
