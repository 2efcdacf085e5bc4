// PeerLiveLink: joins the live stream over the peer connection to the rest of
// the program: its messages go out through the peer server (to identified
// phones only), MsgLive reaches it through the dispatcher, and the
// dispatcher's clear and session departures end or shrink it.
#pragma once

#include "PeerLiveStream.h"

class TcpServer;
namespace castora3 {
class ActHandler;
}

// The peer server as the stream's destination.
class TcpServerLiveSink : public LiveMessageSink {
public:
    explicit TcpServerLiveSink(TcpServer& server) : server_(server) {}
    void sendLiveMessage(const std::string& className, const Json::Value& inner, const void* payload,
                         std::size_t payloadLen, SessionId target) override;

private:
    TcpServer& server_;
};

class PeerLiveLink {
public:
    // SET/FRAME_RATE and SET/QUALITY from the settings profile.
    static PeerLiveStream::Settings readSettings();

    // Registers the MsgLive route, the clear step and the departure step.
    // The stream must outlive the handler's use of it.
    static void connect(castora3::ActHandler& handler, PeerLiveStream& stream);
};
