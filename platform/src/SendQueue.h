// The queue of messages sent to the windows of one thread: senders on other
// threads park a job here and block; the owning thread runs the jobs from its
// event loop or from waitServingMessages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {

class SendQueue {
public:
    // Runs on the owning thread; returns false when its target is gone.
    using Job = std::function<bool(std::intptr_t* result)>;

    // The calling thread's queue, made on first use by a window of this thread.
    static std::shared_ptr<SendQueue> forCurrentThread();
    // The calling thread's queue, or null when it never owned a window.
    static std::shared_ptr<SendQueue> currentIfAny();

    ~SendQueue();

    // From another thread: queue the job, call wake, block until it ran.
    // False at once when the queue is closed or the target is no longer there,
    // or when the job failed. owner names the target so that its end can fail
    // the jobs still waiting; targetThere is asked under the queue's lock, so a
    // target that ends (and then cancels) can never strand a job in the queue.
    bool submit(const void* owner, Job job, const std::function<bool()>& targetThere,
                const std::function<void()>& wake, std::intptr_t* result);
    void cancel(const void* owner);
    // On the owning thread.
    int drain();
    bool waitForWork(int ms);
    void close();

private:
    struct Pending;
    std::mutex lock_;  // guards queue_, closed_ and every Pending's state
    std::condition_variable workArrived_;
    std::condition_variable jobFinished_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool closed_ = false;
};

}  // namespace plat
