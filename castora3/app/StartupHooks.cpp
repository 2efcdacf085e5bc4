// Wires the program's components into start-up and shutdown. Each component
// fills its own hooks here; until it exists its hooks stay empty.
#include "app/StartupHooks.h"

#include "bedrock/Bedrock.h"
#include "media/AudioPlayer.h"
#include "media/LiveService.h"
#include "media/PeerLiveLink.h"
#include "media/RecorderLink.h"
#include "media/ScreenCaptureService.h"
#include "net/AppContext.h"
#include "net/MessageRoutes.h"
#include "net/PeerStack.h"
#include "net/ProductInfo.h"
#include "net/SiblingProcesses.h"
#include "net/SlideHand.h"
#include "net/SystemCursor.h"
#include "net/TcpServer.h"
#include "net/ThreadPool.h"
#include "platform/System.h"
#include "ui/DialogInputWindows.h"
#include "ui/DialogRouteWindows.h"

#include <memory>

namespace castora3 {

StartupHooks makeStartupHooks()
{
    StartupHooks hooks;

    // Peer server, dispatcher and network events. The phone's sound plays
    // through the dispatcher's audio player, which the clear ends.
    auto phoneAudio = std::make_shared<AudioPlayer>();
    hooks.startPeerServer = [phoneAudio](std::uint32_t& address) {
        if (!peerStack().start(address)) {
            return false;
        }
        peerStack().dispatcher()->attachWindows(&DialogInputWindows::instance());
        messageRoutes().attachWindows(&DialogRouteWindows::instance());
        messageRoutes().attachAudio(phoneAudio.get());
        peerStack().dispatcher()->addClearStep(ClearStep::PhoneAudio, [phoneAudio] { phoneAudio->stop(); });
        return true;
    };
    // Once the dialog has ended no phone may start new work: listening stops
    // and every session is closed before the pool is drained.
    hooks.stopSessions = [] {
        if (::TcpServer* server = appContext().netSrv.load()) {
            server->stopListening();
            server->disconnectAll();
        }
    };
    hooks.clearDispatcher = [] { peerStack().clearDispatcher(); };
    hooks.freePeerServer = [] { peerStack().freeServer(); };
    hooks.freeDispatcher = [phoneAudio] {
        messageRoutes().attachAudio(nullptr);
        phoneAudio->stop();
        peerStack().freeDispatcher();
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
    // The live screen: phones watch it over their peer connection (the stream
    // joins the dispatcher) or on the stream port, and record it.
    hooks.startLiveService = [] {
        PeerLiveLink::attach();
        RecorderLink::attach();
        LiveService::instance()->start();
    };
    hooks.destroyLiveService = [] {
        PeerLiveLink::detach();
        RecorderLink::detach();
        LiveService::destroy();
    };
    hooks.destroyCaptureService = [] { ScreenCaptureService::destroy(); };
    // The system cursors come back whatever theme the phones installed.
    hooks.restoreCursors = [] { setSystemCursor(9); };
    return hooks;
}

}  // namespace castora3
