// While one of these lives, every thread started through
// bedrock::tryStartThread is refused, as a system out of threads refuses it.
#pragma once

#include <cerrno>
#include <system_error>
#include <thread>

#include "bedrock/Bedrock.h"

class ThreadRefusal {
public:
    ThreadRefusal()
    {
        bedrock::setThreadStarter([](std::function<void()>) -> std::thread {
            throw std::system_error(EAGAIN, std::generic_category(), "thread refused");
        });
    }
    ~ThreadRefusal() { bedrock::setThreadStarter(nullptr); }
    ThreadRefusal(const ThreadRefusal&) = delete;
    ThreadRefusal& operator=(const ThreadRefusal&) = delete;
};
