// tryStartThread: thread starts that fail with a return value, and the
// starter tests replace to make the system refuse on demand.
#include "bedrock/Bedrock.h"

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
    try {
        out = start ? start(std::move(body)) : std::thread(std::move(body));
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
