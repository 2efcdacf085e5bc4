// tryStartThread: thread starts that fail with a return value, each thread
// with its own stack for the crash filter, and the starter tests replace to
// make the system refuse on demand. LeavableThread: a join with a bound.
#include "bedrock/Bedrock.h"

#include <platform/CrashHandler.h>

#include <atomic>
#include <condition_variable>
#include <new>
#include <system_error>

namespace bedrock {

namespace {

std::mutex starterLock;  // guards starter
std::function<std::thread(std::function<void()>)> starter;
std::atomic<int> leftRunning{0};

}  // namespace

bool tryStartThread(std::thread& out, std::function<void()> body)
{
    std::function<std::thread(std::function<void()>)> start;
    {
        std::lock_guard<std::mutex> guard(starterLock);
        start = starter;
    }
    // Every such thread gets its own stack for the crash filter: a stack
    // overflow on it must still leave a dump.
    auto withCrashStack = [body = std::move(body)] {
        plat::CrashStack crashStack;
        body();
    };
    try {
        out = start ? start(std::move(withCrashStack)) : std::thread(std::move(withCrashStack));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void setThreadStarter(std::function<std::thread(std::function<void()>)> replacement)
{
    std::lock_guard<std::mutex> guard(starterLock);
    starter = std::move(replacement);
}

struct LeavableThread::Ending {
    std::mutex lock;
    std::condition_variable signal;
    bool ended = false;  // guarded by lock
};

LeavableThread::~LeavableThread()
{
    if (thread_.joinable())
        thread_.join();
}

bool LeavableThread::start(std::function<void()> body)
{
    if (thread_.joinable())
        return false;
    // The thread holds its own share: an owner that leaves it frees nothing
    // the thread still signals through.
    auto ending = std::make_shared<Ending>();
    if (!tryStartThread(thread_, [ending, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> guard(ending->lock);
            ending->ended = true;
            ending->signal.notify_all();
        }))
        return false;
    ending_ = std::move(ending);
    return true;
}

bool LeavableThread::joinWithin(std::chrono::milliseconds limit, const char* name)
{
    if (!thread_.joinable())
        return true;
    bool ended = false;
    {
        std::unique_lock<std::mutex> guard(ending_->lock);
        ended = ending_->signal.wait_for(guard, limit, [this] { return ending_->ended; });
    }
    if (ended) {
        // Past its body: what is left of it (its crash stack) ends at once.
        thread_.join();
    } else {
        logout("%s did not end within %lld ms: left to the process's exit", name,
               static_cast<long long>(limit.count()));
        thread_.detach();
        ++leftRunning;
    }
    ending_.reset();
    return ended;
}

int threadsLeftRunning()
{
    return leftRunning.load();
}

}  // namespace bedrock
