// The PowerPoint companion stand-in program, started by the bridge without
// arguments; it serves until SIGTERM or SIGINT, then ends its office and
// removes what it wrote for itself.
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
    // No SA_RESTART: a wait in progress returns and sees the stop at once.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto renderer = std::make_unique<siblings::LibreOfficeRenderer>(&stopRequested);
    renderer->warmUp();
    siblings::SlideCompanion companion(std::move(renderer));
    if (!companion.bind()) {
        return 1;
    }
    companion.run(stopRequested);
    return 0;
}
