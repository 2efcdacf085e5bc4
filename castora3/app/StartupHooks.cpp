// Wires the program's components into start-up and shutdown. Each component
// fills its own hooks here; until it exists its hooks stay empty.
#include "app/StartupHooks.h"

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/ProductInfo.h"
#include "net/SiblingProcesses.h"
#include "net/SlideHand.h"
#include "net/TcpServer.h"
#include "net/ThreadPool.h"
#include "platform/System.h"

#include <memory>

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

    // Sibling programs (Warden, filedockd, nginx).
    auto siblings = std::make_shared<SiblingProcesses>(bedrock::getAppDir());
    hooks.startSiblings = [siblings](const std::string& docDir) {
        siblings->configureServers(docDir);
        siblings->ensureFtpService();
        siblings->startWebServer();
    };
    hooks.stopSiblings = [siblings] {
        siblings->stopFtpService();
        siblings->quitWebServer();
    };
    hooks.killWardenProcesses = [siblings] { siblings->killSiblings(); };

    // PowerPoint bridge (SlideHand): replies go to the phones through the
    // peer server once it is published, pool jobs to the program's pool.
    hooks.createBridge = [] {
        SlideHand::configure(standardSlideHandEnv(
            [](const std::string& className, const Json::Value& inner) {
                if (::TcpServer* server = appContext().netSrv.load()) {
                    server->sendMessage(className, inner, nullptr, 0, kAllSessions);
                }
            },
            [](std::function<void()> job) {
                ThreadPool* pool = appContext().threadPool.load();
                return pool && pool->schedule(std::move(job));
            },
            [] { return getDocDir(); },
            [] {
                ::TcpServer* server = appContext().netSrv.load();
                return bedrock::ip2string(server ? server->bindAddress() : 0);
            }));
        SlideHand::instance();
    };
    hooks.destroyBridge = [] { SlideHand::destroy(); };
    // LiveService and ScreenCaptureService: not wired yet.
    // System cursors: not wired yet.
    return hooks;
}

}  // namespace castora3
