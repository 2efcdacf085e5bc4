// InsertImageWaiter: pictures waiting for the board to show (see InsertImageWaiter.h).
#include "InsertImageWaiter.h"

#include <vector>

#include "bedrock/Bedrock.h"
#include "platform/CrashHandler.h"

namespace inkboard {

InsertImageWaiter::InsertImageWaiter(Visible visible, Post post, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds poll)
    : visible_(std::move(visible)), post_(std::move(post)), limit_(limit), poll_(poll)
{
}

InsertImageWaiter::~InsertImageWaiter() { stop(); }

void InsertImageWaiter::add(std::unique_ptr<std::wstring> path)
{
    // A null path is ignored.
    if (!path) return;
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // After stop, the path is freed on return, since nothing takes it.
        if (stopping_) return;
        // The deadline is fixed at add time, ten seconds later by default.
        queue_.push_back({std::move(path), std::chrono::steady_clock::now() + limit_});
        // The running thread will pick up the new entry.
        if (running_) return;
        // The last thread left when its queue ran empty; it touches nothing after that.
        finished = std::move(thread_);
        running_ = true;
        thread_ = std::thread(&InsertImageWaiter::run, this);
    }
    // The old thread has already set running_ false and returned from its loop, so the join
    // happens after unlocking and only waits for it to end.
    if (finished.joinable()) finished.join();
}

void InsertImageWaiter::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The join happens with lock_ released, so run can take the lock and see stopping_.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(lock_);
    // Whatever still waits is freed here; running_ is reset as well.
    queue_.clear();
    running_ = false;
}

std::size_t InsertImageWaiter::waiting() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
}

void InsertImageWaiter::handOver()
{
    std::deque<Entry> ready;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The swap lets post_ run without lock_ held; adds made meanwhile go into the now empty
        // queue.
        ready.swap(queue_);
    }
    for (Entry& e : ready) {
        // On success post_ owns the copy; on failure it is deleted here.
        std::wstring* copy = e.path.release();
        if (!post_(copy)) {
            delete copy;
            bedrock::logout("insertImageThread: the board window took no picture");
        }
    }
}

void InsertImageWaiter::dropExpired()
{
    std::vector<std::unique_ptr<std::wstring>> expired;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto now = std::chrono::steady_clock::now();
        // Entries come in add order with the same limit, so deadlines ascend and only the front
        // needs checking.
        while (!queue_.empty() && queue_.front().deadline <= now) {
            expired.push_back(std::move(queue_.front().path));
            queue_.pop_front();
        }
    }
    // Logging happens after the lock is released.
    for (const auto& path : expired)
        bedrock::logout("insertImageThread: the board did not show, picture %s dropped", bedrock::wstr2str(*path).c_str());
}

void InsertImageWaiter::run()
{
    plat::CrashStack crashStack;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            // The exit is decided under the same lock that add checks running_ with, so every
            // added entry is either seen by this thread or starts a new one.
            if (stopping_ || queue_.empty()) {
                running_ = false;
                return;
            }
        }
        if (visible_()) {
            handOver();
            continue;
        }
        dropExpired();
        std::unique_lock<std::mutex> guard(lock_);
        // The wait lasts up to poll_ (10 ms by default) or until stop notifies; the predicate also
        // covers a notify that came before the wait.
        wake_.wait_for(guard, poll_, [this] { return stopping_; });
    }
}

}  // namespace inkboard
