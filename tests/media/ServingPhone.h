// A phone that serves one file to the media player's reader: each data
// request gets the next chunkSize bytes at its read position (an empty chunk
// once the end is reached), each seek request moves the position and is
// answered. It answers on its own thread, as a phone's messages arrive.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <json/value.h>

namespace mediatest {

class ServingPhone {
public:
    using Push = std::function<void(const std::uint8_t* data, std::size_t length)>;
    using SeekDone = std::function<void()>;

    ServingPhone(std::vector<std::uint8_t> file, Push push, SeekDone seekDone)
        : file_(std::move(file)), push_(std::move(push)), seekDone_(std::move(seekDone))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~ServingPhone()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The player's MsgMediaPlayer requests.
    void request(const Json::Value& inner)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            pending_.push_back(inner);
            (inner["action"].asInt() == 1 ? reads_ : seeks_)++;
        }
        wake_.notify_all();
    }

    std::size_t chunkSize = 65536;
    std::atomic<bool> silent{false};
    std::atomic<bool> answerSeeks{true};

    int reads()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return reads_;
    }
    int seeks()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seeks_;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return quit_ || !pending_.empty(); });
            if (quit_)
                return;
            const Json::Value inner = pending_.front();
            pending_.pop_front();
            guard.unlock();
            answer(inner);
            guard.lock();
        }
    }

    void answer(const Json::Value& inner)
    {
        if (silent)
            return;
        if (inner["action"].asInt() == 4) {
            position_ = static_cast<std::size_t>(inner["offset"].asInt64());
            if (answerSeeks)
                seekDone_();
            return;
        }
        const std::size_t n = position_ < file_.size() ? std::min(chunkSize, file_.size() - position_) : 0;
        push_(file_.data() + position_, n);
        position_ += n;
    }

    std::vector<std::uint8_t> file_;
    Push push_;
    SeekDone seekDone_;
    std::size_t position_ = 0;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Json::Value> pending_;
    int reads_ = 0;
    int seeks_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace mediatest
