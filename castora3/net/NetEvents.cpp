// The network callback: messages to the dispatcher, identification and
// departure to the windows.
#include "net/NetEvents.h"

#include "bedrock/Bedrock.h"
#include "ui/WindowMessages.h"

#include <netinet/in.h>

namespace castora3 {
namespace {

// The cursor index handed to setSystemCursor when a themed admin phone leaves.
constexpr int kRestoreCursors = 9;

}  // namespace

NetEvents::NetEvents(ActHandler& handler, NetEventPorts& ports) : handler_(handler), ports_(ports) {}

int NetEvents::onNetEvent(SessionId session, const sockaddr_in* peer, const std::string& className,
                          const Json::Value& inner, const void* payload, std::uint32_t payloadLen,
                          NetEventType type) {
    switch (type) {
    case NET_MESSAGE: handler_.handleMessage(payload, className, inner, payloadLen, session); break;
    case NET_CLIENT_IDENTIFIED: identified(session, peer); break;
    case NET_CLIENT_GONE: gone(session); break;
    }
    return 0;
}

void NetEvents::identified(SessionId session, const sockaddr_in* peer) {
    ports_.closeSettingsWindow();
    // Only a non-zero setting installs the theme and records the session, so that the departure
    // later knows whether to restore.
    if (ports_.showCursorSetting() != 0) {
        ports_.setSystemCursor(ports_.cursorSetting());
        std::lock_guard<std::mutex> guard(lock_);
        themedSessions_.insert(session);
    }
    // The address is kept in the network byte order stored in sockaddr_in, and is 0 when no peer
    // was given.
    const std::uint32_t address = peer ? peer->sin_addr.s_addr : 0;
    ports_.postToMain(WM_PEER_CONNECTION, 1, static_cast<std::intptr_t>(address));
}

void NetEvents::gone(SessionId session) {
    bool themed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // erase returns how many were removed, so themed is true only for a session recorded in
        // identified.
        themed = themedSessions_.erase(session) > 0;
    }
    if (ports_.isAdmin(session)) {
        ports_.postToMain(WM_PEER_CONNECTION, 0, 0);
        ports_.postToMain(WM_MEDIA_STOP, 0, 0);
        ports_.postToMain(WM_DRAWING_BOARD, 2, 0);
        ports_.postToMain(WM_SPOT_COMMAND, 0, 0);
        ports_.postToMain(WM_BRUSH_COMMAND, 0, 0);
        // The dispatcher is cleared only after the reset messages are queued.
        handler_.clear();
        bedrock::logout("client disconnected");
        // The theme this phone brought goes with it; a cursor the user had
        // before is left alone.
        if (themed) ports_.setSystemCursor(kRestoreCursors);
    } else if (session == ports_.liveSourceSession()) {
        // A phone that is not the admin but was the live source only stops playback.
        ports_.postToMain(WM_MEDIA_STOP, 0, 0);
    }
    // This runs for every departure, admin or not, after any posts.
    handler_.sessionGone(session);
}

int onNetEvent(SessionId session, const sockaddr_in* peer, const std::string& className, const Json::Value& inner,
               const void* payload, std::uint32_t payloadLen, NetEventType type, void* data) {
    auto* events = static_cast<NetEvents*>(data);
    // Null data ignores the event and still returns 0.
    return events ? events->onNetEvent(session, peer, className, inner, payload, payloadLen, type) : 0;
}

}  // namespace castora3
