// DialogLinks: how the main dialog reaches the other parts of the program (the
// peer server, the PowerPoint bridge, Warden, the settings window). The
// defaults go to the running peer server of the application context and to the
// process-wide bridge; tests and later windows replace single links.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <json/value.h>

namespace castora3 {

struct DialogLinks {
    // TcpServer::sendMessage(className, inner, no payload, kAllSessions); the
    // server links do nothing while no server runs.
    std::function<void(const char* className, const Json::Value& inner)> sendToAll;
    // The address the peer server listens on, network order; without a server,
    // the address start-up wrote back to NET/bindIp.
    std::function<std::uint32_t()> boundAddress;
    std::function<void()> disconnectAll;   // TcpServer::disconnectAll
    // The identified phones' addresses (network order) and whether there is one.
    std::function<std::vector<std::uint32_t>()> getClientIps;
    std::function<bool()> hasIdentifiedClient;
    std::function<void()> stopListening;   // ends the listening and discovery loops
    // SlideHand::requestImages(<doc folder>/.temp, now in ms). Default: the
    // process-wide bridge, when there is one.
    std::function<void()> requestSlideImages;
    // "<program folder>/Warden -run", hidden, in the program folder.
    std::function<bool()> startWardenRun;
    // Runs the settings window modally (it sets and clears appContext().settingsWnd).
    // Default: SetWnd with the program's own folder and prompts.
    std::function<void()> runSettingsWindow;
};

// The process's links, with the defaults filled in.
DialogLinks& dialogLinks();

}  // namespace castora3
