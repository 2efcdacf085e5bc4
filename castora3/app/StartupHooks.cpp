// Wires the program's components into start-up and shutdown. Each component
// fills its own hooks here; until it exists its hooks stay empty.
#include "app/StartupHooks.h"

#include "platform/System.h"

namespace castora3 {

StartupHooks makeStartupHooks()
{
    StartupHooks hooks;

    // Peer server and dispatcher (TcpServer, ActHandler): not wired yet. Until
    // then start-up checks only that the PC has an address to offer the phones.
    hooks.startPeerServer = [](std::uint32_t& address) {
        const auto local = plat::getLocalIpAddresses();
        if (local.empty()) {
            return false;
        }
        bool known = false;
        for (std::uint32_t a : local) {
            known = known || a == address;
        }
        if (!known) {
            address = local.front();
        }
        return true;
    };

    // Sibling programs (Warden, filedockd, nginx): not wired yet.
    // PowerPoint bridge (SlideHand): not wired yet.
    // LiveService and ScreenCaptureService: not wired yet.
    // System cursors: not wired yet.
    return hooks;
}

}  // namespace castora3
