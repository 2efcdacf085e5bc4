// tryStartThread: thread starts that fail with a return value, each thread
// with its own stack for the crash filter, and the starter tests replace to
// make the system refuse on demand.
#include "bedrock/Bedrock.h"

#include <platform/CrashHandler.h>

#include <new>
#include <system_error>

namespace bedrock {

namespace {

std::mutex starterLock;  // guards starter
std::function<std::thread(std::function<void()>)> starter;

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

}  // namespace bedrock
