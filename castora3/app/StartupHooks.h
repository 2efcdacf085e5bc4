// The steps of start-up and shutdown whose components live outside the
// application object (peer server and dispatcher, sibling programs, the
// PowerPoint bridge, live-stream and capture services, system cursors). The
// application runs them in its fixed order; an empty hook is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace castora3 {

struct StartupHooks {
    // Create the dispatcher and the peer server and start it: address in is the
    // wish (network order), out the address bound. False ends the program.
    std::function<bool(std::uint32_t& address)> startPeerServer;
    // Start Warden with the document folder and make the FTP and HTTP servers run.
    std::function<void(const std::string& docDir)> startSiblings;
    std::function<void()> createBridge;        // the PowerPoint bridge
    std::function<void()> startLiveService;

    // Shutdown, in the order the application calls them.
    std::function<void()> stopSessions;        // nothing queues work after this
    std::function<void()> stopSiblings;        // FTP server "-stop", nginx "-s quit", waited for
    std::function<void()> destroyBridge;
    std::function<void()> clearDispatcher;
    std::function<void()> killWardenProcesses; // Warden "-kill", not waited for
    std::function<void()> destroyLiveService;
    std::function<void()> destroyCaptureService;
    std::function<void()> freePeerServer;      // joins its threads
    std::function<void()> freeDispatcher;
    std::function<void()> restoreCursors;
};

// The program's own hooks, filled by the components as they arrive.
StartupHooks makeStartupHooks();

}  // namespace castora3
