// PeerLiveLink: the wiring of the live stream over the peer connection.
#include "PeerLiveLink.h"

#include "net/ActHandler.h"
#include "net/MessageCatalogue.h"
#include "net/Settings.h"
#include "net/TcpServer.h"

void TcpServerLiveSink::sendLiveMessage(const std::string& className, const Json::Value& inner,
                                        const void* payload, std::size_t payloadLen, SessionId target)
{
    if (target == kAllSessions)
        server_.sendToIdentified(className, inner, payload, payloadLen);
    else
        server_.sendMessage(className, inner, payload, payloadLen, target);
}

PeerLiveStream::Settings PeerLiveLink::readSettings()
{
    using namespace castora3::settings;
    return {readInt(kFrameRate), readInt(kQuality)};
}

void PeerLiveLink::connect(castora3::ActHandler& handler, PeerLiveStream& stream)
{
    handler.setRoute(msg::MsgLive, [&stream](const castora3::RoutedMessage& message, FieldReader& fields) {
        const int action = fields.toInt("action");
        if (fields.failed())
            return;
        if (action != 0)
            stream.start(message.session);
        else
            stream.stop(message.session);
    });
    handler.addClearStep([&stream] { stream.clear(); });
    handler.addSessionGoneStep([&stream](SessionId session) { stream.sessionRemoved(session); });
}
