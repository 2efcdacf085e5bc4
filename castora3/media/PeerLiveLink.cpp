// PeerLiveLink: the wiring of the live stream over the peer connection.
#include "PeerLiveLink.h"

#include "ScreenCaptureService.h"
#include "net/ActHandler.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/PeerStack.h"
#include "net/Settings.h"
#include "net/TcpServer.h"

namespace {

// Both statics are built on the first call, from attach or from detach, and live until the process
// ends. The sink looks up netSrv again at each send, and the stream reads
// PeerLiveLink::readSettings once at the start of each stream.
PeerLiveStream& programStream()
{
    static TcpServerLiveSink sink([] { return castora3::appContext().netSrv.load(); });
    static PeerLiveStream stream(sink, *ScreenCaptureService::instance(), &PeerLiveLink::readSettings);
    return stream;
}

}  // namespace

void TcpServerLiveSink::sendLiveMessage(const std::string& className, const Json::Value& inner,
                                        const void* payload, std::size_t payloadLen, SessionId target)
{
    // An empty accessor or a null server drops the message without any report.
    TcpServer* server = server_ ? server_() : nullptr;
    if (!server)
        return;
    // kAllSessions goes through sendToIdentified, so unidentified sessions get nothing; any other
    // target gets one message addressed to that session.
    if (target == kAllSessions)
        server->sendToIdentified(className, inner, payload, payloadLen);
    else
        server->sendMessage(className, inner, payload, payloadLen, target);
}

PeerLiveStream::Settings PeerLiveLink::readSettings()
{
    using namespace castora3::settings;
    return {readInt(kFrameRate), readInt(kQuality)};
}

void PeerLiveLink::connect(castora3::ActHandler& handler, PeerLiveStream& stream)
{
    // A failed read of "action" drops the message, so the count does not change. Any non-zero
    // action, such as 1 or 2, counts as a start.
    handler.setRoute(msg::MsgLive, [&stream](const castora3::RoutedMessage& message, FieldReader& fields) {
        const int action = fields.toInt("action");
        if (fields.failed())
            return;
        if (action != 0)
            stream.start(message.session);
        else
            stream.stop(message.session);
    });
    handler.addClearStep(castora3::ClearStep::LiveStream, [&stream] { stream.clear(); });
    handler.addSessionGoneStep([&stream](SessionId session) { stream.sessionRemoved(session); });
}

void PeerLiveLink::attach()
{
    // Without a dispatcher nothing is registered and the stream is not built here; a later detach
    // still builds it, only to shut it down.
    castora3::ActHandler* handler = castora3::peerStack().dispatcher();
    if (!handler) {
        bedrock::logout("PeerLiveLink: no dispatcher; phones cannot watch the screen");
        return;
    }
    connect(*handler, programStream());
}

void PeerLiveLink::detach()
{
    programStream().shutdown();
}
