// onNetEvent: where the peer server's three events meet the program. A
// message goes to the dispatcher; a phone that identifies closes the settings
// window, may install the cursor theme and is announced to the main dialog;
// the controlling phone's departure resets what it was driving.
#pragma once

#include "net/ActHandler.h"
#include "net/NetEvent.h"
#include "net/SessionId.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace castora3 {

// What the events reach outside the dispatcher. Everything towards windows is
// posted, never sent: the callers are network threads.
class NetEventPorts {
public:
    virtual ~NetEventPorts() = default;
    virtual bool isAdmin(SessionId session) = 0;
    virtual SessionId liveSourceSession() = 0;
    virtual bool postToMain(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // WM_CLOSE to the settings window when one is open.
    virtual void closeSettingsWindow() = 0;
    virtual int showCursorSetting() = 0;  // SET/SHOW_CURSOR
    virtual int cursorSetting() = 0;      // SET/CURSOR
    virtual void setSystemCursor(int index) = 0;
};

class NetEvents {
public:
    NetEvents(ActHandler& handler, NetEventPorts& ports);

    // Always 0. peer is the phone's address for NET_CLIENT_IDENTIFIED.
    int onNetEvent(SessionId session, const sockaddr_in* peer, const std::string& className,
                   const Json::Value& inner, const void* payload, std::uint32_t payloadLen, NetEventType type);

private:
    void identified(SessionId session, const sockaddr_in* peer);
    void gone(SessionId session);

    ActHandler& handler_;
    NetEventPorts& ports_;
    std::mutex lock_;                       // leaf lock: guards themedSessions_
    std::set<SessionId> themedSessions_;    // identified while a cursor theme was installed
};

// The peer server's callback; data is the NetEvents.
int onNetEvent(SessionId session, const sockaddr_in* peer, const std::string& className, const Json::Value& inner,
               const void* payload, std::uint32_t payloadLen, NetEventType type, void* data);

}  // namespace castora3
