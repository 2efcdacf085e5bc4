// Test helper: publishes a process log whose lines are kept for inspection.
#pragma once

#include <bedrock/Bedrock.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogCapture {
public:
    LogCapture() : logger_("/dev/null", false)
    {
        logger_.setCapture([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(lock_);
            lines_.push_back(line);
            changed_.notify_all();
        });
        bedrock::setProcessLogger(&logger_);
    }
    ~LogCapture() { bedrock::setProcessLogger(nullptr); }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(lock_);
        lines_.clear();
    }
    int count(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    // Waits until line has been logged n times; false after a generous limit.
    bool waitFor(const std::string& line, int n = 1)
    {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::count(lines_.begin(), lines_.end(), line) >= n;
        });
    }

private:
    bedrock::Logger logger_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};
