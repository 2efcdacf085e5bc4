// InsertImageWaiter: the thread that holds pictures sent while the board was
// not yet visible and hands each to the board window once it is. A picture
// that waits longer than the limit is given up (its copy freed), and the
// library's end stops the thread before its code goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace inkboard {

class InsertImageWaiter {
public:
    using Visible = std::function<bool()>;
    // Takes the copy when the post succeeds; on false the waiter frees it.
    using Post = std::function<bool(std::wstring* copy)>;

    InsertImageWaiter(Visible visible, Post post, std::chrono::milliseconds limit = std::chrono::seconds(10),
                      std::chrono::milliseconds poll = std::chrono::milliseconds(10));
    ~InsertImageWaiter();
    InsertImageWaiter(const InsertImageWaiter&) = delete;
    InsertImageWaiter& operator=(const InsertImageWaiter&) = delete;

    void add(std::unique_ptr<std::wstring> path);
    // Wakes and joins the thread; what still waits is freed. Later adds are freed at once.
    void stop();
    std::size_t waiting() const;

private:
    struct Entry {
        std::unique_ptr<std::wstring> path;
        std::chrono::steady_clock::time_point deadline;
    };

    void run();
    void handOver();
    void dropExpired();

    const Visible visible_;
    const Post post_;
    const std::chrono::milliseconds limit_;
    const std::chrono::milliseconds poll_;
    // lock_ guards queue_, running_ and stopping_; nothing else is locked while it is held.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;  // started and joined on the user-interface thread only
};

}  // namespace inkboard
