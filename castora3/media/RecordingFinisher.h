// RecordingFinisher: turns a recording that ended normally, written as
// fragments so that it survives any end, into a plain MP4 with its whole
// index at the end, the form every player reads best. It copies the packets
// into a hidden file beside the recording and renames that over it, on a
// thread of its own, so the phone's stop does not wait for the copy. Until
// the rename, and for good when the copy cannot be made (no room for it,
// the program ending), the recording stays as written: it plays either way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class RecordingFinisher {
public:
    RecordingFinisher() = default;
    ~RecordingFinisher();
    RecordingFinisher(const RecordingFinisher&) = delete;
    RecordingFinisher& operator=(const RecordingFinisher&) = delete;

    // Queues a finished recording.
    void finish(const std::string& path);
    // Returns when every queued recording has been rewritten or left as it is.
    void wait();
    // Stops the copy under way and drops the queue: those recordings stay as
    // written. Later finishes are taken again.
    void cancel();

    // Rewrites one recording on the calling thread. False, with the reason,
    // when it stays as written; the hidden copy is removed then.
    static bool rewrite(const std::string& path, const std::atomic<bool>& cancel, std::string& why);
    // The hidden copy's name beside the recording.
    static std::string copyPath(const std::string& path);

private:
    void run();
    void join();

    std::mutex lock_;  // guards queue_, running_ and worker_
    std::condition_variable idle_;
    std::deque<std::string> queue_;
    bool running_ = false;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
};
