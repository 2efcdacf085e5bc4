// PeerLiveLink: joins the live stream over the peer connection to the rest of
// the program: its messages go out through the peer server (to identified
// phones only), MsgLive reaches it through the dispatcher, and the
// dispatcher's clear and session departures end or shrink it.
#pragma once

#include <functional>

#include "PeerLiveStream.h"

class TcpServer;
namespace castora3 {
class ActHandler;
}

// The peer server as the stream's destination. The server is looked up at
// each send: it may be gone while a stream winds down at shutdown.
class TcpServerLiveSink : public LiveMessageSink {
public:
    using ServerAccess = std::function<TcpServer*()>;
    explicit TcpServerLiveSink(ServerAccess server) : server_(std::move(server)) {}
    void sendLiveMessage(const std::string& className, const Json::Value& inner, const void* payload,
                         std::size_t payloadLen, SessionId target) override;

private:
    ServerAccess server_;
};

class PeerLiveLink {
public:
    // SET/FRAME_RATE and SET/QUALITY from the settings profile.
    static PeerLiveStream::Settings readSettings();

    // Registers the MsgLive route, the clear step and the departure step.
    // The stream must outlive the handler's use of it.
    static void connect(castora3::ActHandler& handler, PeerLiveStream& stream);

    // Start-up, once the peer server runs: the program's stream (it lives as
    // long as the process) joins the running dispatcher.
    static void attach();
    // Shutdown, before the capture service goes: no stream runs or starts again.
    static void detach();
};
