// What the peer server tells its owner: a phone identified, a phone gone, a
// message arrived. One callback receives all three.
#pragma once

#include "SessionId.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>

struct sockaddr_in;

enum NetEventType {
    NET_CLIENT_IDENTIFIED = 0,  // empty class name, null object, no payload
    NET_CLIENT_GONE = 1,        // no peer address either
    NET_MESSAGE = 2,            // a message other than MsgClientInfo
};

// Arguments: session, peer address (null for NET_CLIENT_GONE), class name,
// inner object, payload and its length (valid only during the call), event
// type, the callback data given to TcpServer::start. The result is ignored.
using NetEventCallback = std::function<int(SessionId session, const sockaddr_in* peer,
                                           const std::string& className, const Json::Value& inner,
                                           const void* payload, std::uint32_t payloadLen,
                                           NetEventType type, void* data)>;
