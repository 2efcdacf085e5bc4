// Cross-thread sends: see SendQueue.h.
#include "SendQueue.h"

namespace plat {

namespace {
// The holder closes the queue when its thread ends, so late senders fail
// instead of waiting for a loop that will never run again.
struct ThreadQueueHolder {
    // Every call to forCurrentThread on this thread shares this queue. Senders may still hold
    // their own references after the thread ends, so the queue can outlive it, but close() marks
    // it closed and any later submit returns false.
    std::shared_ptr<SendQueue> queue;
    ~ThreadQueueHolder() {
        if (queue) queue->close();
    }
};
// Each thread has its own holder, destroyed at thread exit, and that destruction is what calls
// close().
thread_local ThreadQueueHolder threadQueue;
}  // namespace

// A single parked job, shared by the sender blocked in submit and by drain, cancel or close. Its
// state changes only under lock_, and only once: drain sets it for a job it has popped, while
// cancel and close set it only for jobs still in the queue.
struct SendQueue::Pending {
    enum class State { waiting, done, failed };
    const void* owner;
    Job job;
    State state = State::waiting;
    std::intptr_t result = 0;
};

std::shared_ptr<SendQueue> SendQueue::forCurrentThread() {
    // This needs no locking because the holder is thread_local.
    if (!threadQueue.queue) threadQueue.queue = std::make_shared<SendQueue>();
    return threadQueue.queue;
}

// Never creates a queue, so it returns null on a thread that never called forCurrentThread.
std::shared_ptr<SendQueue> SendQueue::currentIfAny() { return threadQueue.queue; }

SendQueue::~SendQueue() { close(); }

bool SendQueue::submit(const void* owner, Job job, const std::function<bool()>& targetThere,
                       const std::function<void()>& wake, std::intptr_t* result) {
    // Held by shared_ptr so the record stays alive after drain pops it, while the sender still
    // reads its state and result.
    auto pending = std::make_shared<Pending>();
    pending->owner = owner;
    pending->job = std::move(job);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (closed_ || !targetThere()) return false;
        queue_.push_back(pending);
    }
    // The condition variable wakes a thread blocked in waitForWork. wake nudges an event loop that
    // is not waiting on it.
    workArrived_.notify_all();
    if (wake) wake();

    // A sender that owns windows itself keeps serving its own queue while it
    // waits, so two threads sending to each other cannot deadlock.
    auto own = currentIfAny();
    std::unique_lock<std::mutex> g(lock_);
    while (pending->state == Pending::State::waiting) {
        // When the sender's own thread has a queue other than the target, it waits in 5 ms slices
        // and drains its own queue with this lock released. Two threads sending to each other then
        // each run the other's job.
        if (own && own.get() != this) {
            jobFinished_.wait_for(g, std::chrono::milliseconds(5));
            g.unlock();
            own->drain();
            g.lock();
        } else {
            jobFinished_.wait(g);
        }
    }
    // A job that returned false, a cancel and a close all end as failed.
    if (pending->state != Pending::State::done) return false;
    if (result) *result = pending->result;
    return true;
}

int SendQueue::drain() {
    int ran = 0;
    for (;;) {
        std::shared_ptr<Pending> p;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (queue_.empty()) break;
            p = queue_.front();
            // The job is popped under the lock but run without it, so a job that calls submit or
            // cancel on this queue does not block on the non-recursive mutex. Jobs queued
            // meanwhile are taken by the next round.
            queue_.pop_front();
        }
        std::intptr_t r = 0;
        bool ok = p->job(&r);
        {
            std::lock_guard<std::mutex> g(lock_);
            p->result = r;
            p->state = ok ? Pending::State::done : Pending::State::failed;
        }
        // notify_all is needed because several senders can wait on one variable, and each rechecks
        // only its own Pending.
        jobFinished_.notify_all();
        ++ran;
    }
    return ran;
}

bool SendQueue::waitForWork(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    // The predicate also catches work that arrived before the call. The result is true for work or
    // closure, false on timeout.
    return workArrived_.wait_for(g, std::chrono::milliseconds(ms), [this] { return !queue_.empty() || closed_; });
}

void SendQueue::cancel(const void* owner) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Only jobs still queued are failed. A job already taken by drain runs to its end.
        std::erase_if(queue_, [owner](const std::shared_ptr<Pending>& p) {
            if (p->owner != owner) return false;
            p->state = Pending::State::failed;
            return true;
        });
    }
    jobFinished_.notify_all();
}

void SendQueue::close() {
    {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
        // With closed_ set, every later submit returns false before queuing.
        for (auto& p : queue_) p->state = Pending::State::failed;
        queue_.clear();
    }
    jobFinished_.notify_all();
    workArrived_.notify_all();
}

}  // namespace plat
