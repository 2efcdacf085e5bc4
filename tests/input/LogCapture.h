// Collects the lines written to the process log during one test.
#pragma once

#include "bedrock/Bedrock.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    // Installs itself as the process logger for the object's lifetime; the logger writes to
    // /dev/null, and the callback keeps each line under the lock, since lines may arrive from
    // other threads.
    LogCapture() {
        logger_.setCapture([this](const std::string& line) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(line);
        });
        bedrock::setProcessLogger(&logger_);
    }
    ~LogCapture() { bedrock::setProcessLogger(nullptr); }

    // Returns a copy taken under the lock, so callers can iterate without holding it.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    // True when any captured line contains part as a substring.
    bool has(const std::string& part) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        lines_.clear();
    }

private:
    bedrock::Logger logger_{"/dev/null", false};
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};
