// DialogLinks: the main dialog's links and their defaults (see DialogLinks.h).
#include "DialogLinks.h"

#include <arpa/inet.h>

#include <chrono>

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/ProductInfo.h"
#include "net/Settings.h"
#include "net/SlideHand.h"
#include "net/TcpServer.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "ui/SetWnd.h"

namespace castora3 {

namespace {

// Each server link loads netSrv again at every call, so it follows whichever server is current and
// does nothing while the pointer is null.
DialogLinks makeDefaults()
{
    DialogLinks links;
    links.sendToAll = [](const char* className, const Json::Value& inner) {
        if (::TcpServer* server = appContext().netSrv.load())
            server->sendMessage(className, inner, nullptr, 0, kAllSessions);
    };
    links.disconnectAll = [] {
        if (::TcpServer* server = appContext().netSrv.load())
            server->disconnectAll();
    };
    links.getClientIps = [] {
        std::vector<std::uint32_t> addresses;
        if (::TcpServer* server = appContext().netSrv.load())
            server->getClientIps(addresses);
        return addresses;
    };
    links.hasIdentifiedClient = [] {
        ::TcpServer* server = appContext().netSrv.load();
        return server && server->hasIdentifiedClient();
    };
    links.stopListening = [] {
        if (::TcpServer* server = appContext().netSrv.load())
            server->stopListening();
    };
    links.boundAddress = [] {
        if (::TcpServer* server = appContext().netSrv.load())
            return server->bindAddress();
        in_addr address{};
        const std::string text = settings::readText(settings::kBindIp);
        // The stored text is parsed as IPv4; empty or unparsable text gives 0. s_addr is already
        // in network order, which matches what the server path returns.
        return inet_pton(AF_INET, text.c_str(), &address) == 1 ? address.s_addr : 0u;
    };
    links.requestSlideImages = [] {
        if (const auto bridge = SlideHand::instance()) {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            // The second argument is the current time in milliseconds since the epoch, written as
            // decimal text; without a bridge nothing is requested.
            bridge->requestImages(getDocDir() + "/.temp", std::to_string(now.count()));
        }
    };
    links.startWardenRun = [] {
        plat::ProcessOptions options;
        options.program = plat::programDir() + "/Warden";
        options.args = {"-run"};
        options.workDir = plat::programDir();
        options.hidden = true;
        options.detached = true;
        // Reports whether the detached start succeeded; the caller gets false on failure.
        return plat::startDetached(options);
    };
    links.runSettingsWindow = [] { SetWnd::runStandard(); };
    return links;
}

}  // namespace

DialogLinks& dialogLinks()
{
    // Filled with the defaults on the first call; links replaced later stay replaced for the rest
    // of the process.
    static DialogLinks links = makeDefaults();
    return links;
}

}  // namespace castora3
