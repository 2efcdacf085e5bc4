// Builds the dispatcher on the real devices and starts the peer server with
// the network events as its callback.
#include "net/PeerStack.h"

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/FileReceiver.h"
#include "net/MessageRoutes.h"
#include "net/ProductInfo.h"
#include "net/TcpServer.h"
#include "platform/Clipboard.h"
#include "platform/Input.h"
#include "platform/ScreenGrab.h"
#include "platform/Volume.h"

namespace castora3 {

PeerStack::PeerStack() = default;

// The server goes first: freeServer joins its threads, so none of them can still call into the
// events, ports or handler that freeDispatcher then destroys.
PeerStack::~PeerStack() {
    freeServer();
    freeDispatcher();
}

bool PeerStack::start(std::uint32_t& address) {
    // The server exists before the context is filled, so the lambdas below can capture its raw
    // pointer, which stays valid while server_ owns it.
    server_ = std::make_unique<::TcpServer>();
    ::TcpServer* server = server_.get();

    ActHandler::Context ctx;
    ctx.injector = plat::systemInputInjector();
    ctx.clipboard = plat::systemClipboard();
    ctx.volume = plat::systemMasterVolume();
    ctx.grabber = plat::systemScreenGrabber();
    ctx.dialog = &dialog_;
    ctx.isAdmin = [server](SessionId s) { return server->isAdmin(s); };
    ctx.isIdentified = [server](SessionId s) { return server->isIdentified(s); };
    ctx.liveSourceSession = [] { return appContext().liveSourceSession.load(); };
    ctx.docDir = [] { return getDocDir(); };
    handler_ = std::make_unique<ActHandler>(std::move(ctx));
    FileReceiver::install(*handler_, FileReceiver::standardEnv());
    installMessageRoutes(*handler_);  // after file reception: media links pass the rest on
    // Ports wrap the server, and events join handler and ports; events_ is the callback's context
    // pointer, so it must outlive the server's threads.
    ports_ = std::make_unique<AppNetEventPorts>(*server);
    events_ = std::make_unique<NetEvents>(*handler_, *ports_);

    if (!server->start(address, ::TcpServer::kPeerPort, onNetEvent, events_.get())) {
        server_.reset();
        return false;
    }
    // Published only after a successful start, so the context never holds a server that failed to
    // start.
    appContext().netSrv = server;
    return true;
}

void PeerStack::clearDispatcher() {
    if (handler_) handler_->clear();
}

void PeerStack::freeServer() {
    // Cleared before the reset, so no reader of the context sees a pointer to a destroyed server.
    appContext().netSrv = nullptr;
    server_.reset();
}

void PeerStack::freeDispatcher() {
    // Reverse order of creation: events refers to handler and ports.
    events_.reset();
    ports_.reset();
    handler_.reset();
}

PeerStack& peerStack() {
    static PeerStack stack;
    return stack;
}

}  // namespace castora3
