// The PowerPoint companion stand-in program, started by the bridge without
// arguments; it serves until SIGTERM or SIGINT.
#include "LibreOfficeRenderer.h"
#include "SlideCompanion.h"

#include <atomic>
#include <csignal>
#include <memory>

namespace {

std::atomic<bool> stopRequested{false};

void requestStop(int)
{
    stopRequested = true;
}

}  // namespace

int main()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    siblings::SlideCompanion companion(std::make_unique<siblings::LibreOfficeRenderer>());
    if (!companion.bind()) {
        return 1;
    }
    companion.run(stopRequested);
    return 0;
}
