// The peer server as the program runs it: the dispatcher with the real input,
// clipboard, volume and screenshot devices, the network events, and the server
// whose callback they are. Start-up creates it; shutdown clears and frees it
// in the order the application gives.
#pragma once

#include "net/ActHandler.h"
#include "net/AppDialogLink.h"
#include "net/AppNetEventPorts.h"
#include "net/NetEvents.h"

#include <cstdint>
#include <memory>

class TcpServer;

namespace castora3 {

class PeerStack {
public:
    PeerStack();
    ~PeerStack();

    // Creates the dispatcher and the server and starts it on address (in: the
    // wish, network order; out: the address bound); publishes the server in
    // the application context. False when the server does not start.
    bool start(std::uint32_t& address);

    // The running dispatcher, for components that add routes; null before
    // start and after freeDispatcher.
    ActHandler* dispatcher() { return handler_.get(); }

    void clearDispatcher();
    void freeServer();      // joins the server's threads
    void freeDispatcher();  // after freeServer: no thread calls it any more

private:
    AppDialogLink dialog_;
    std::unique_ptr<ActHandler> handler_;
    std::unique_ptr<::TcpServer> server_;
    std::unique_ptr<AppNetEventPorts> ports_;
    std::unique_ptr<NetEvents> events_;
};

// The program's one peer stack.
PeerStack& peerStack();

}  // namespace castora3
