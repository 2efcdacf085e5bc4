// RecorderLink: the dispatcher's steps for recording and their wiring.
#include "RecorderLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "ScreenCaptureService.h"
#include "ScreenRecorder.h"
#include "bedrock/Bedrock.h"
#include "net/ActHandler.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/PeerStack.h"
#include "net/ProductInfo.h"
#include "net/Settings.h"
#include "net/TcpServer.h"
#include "ui/HeapBlocks.h"
#include "ui/WindowMessages.h"

namespace {

bool isReadableFile(const std::string& path)
{
    // Not waiting: the open of a pipe without a writer would hold the phone's thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

ScreenRecorder& programRecorder()
{
    static ScreenRecorder recorder([] {
        ScreenRecorder::Environment env;
        env.capture = ScreenCaptureService::instance();
        return env;
    }());
    return recorder;
}

RecorderLink::Context programContext()
{
    RecorderLink::Context context;
    context.reply = [](int state) {
        if (::TcpServer* server = castora3::appContext().netSrv.load()) {
            Json::Value inner(Json::objectValue);
            inner["state"] = state;
            inner["dataLength"] = 0;
            server->sendMessage(std::string(msg::MsgMediaRecordState), inner, nullptr, 0, kAllSessions);
        }
    };
    context.docDir = [] { return castora3::getDocDir(); };
    context.mainWindow = [] { return static_cast<plat::WindowId>(castora3::appContext().mainWnd.load()); };
    return context;
}

RecorderLink& programLink()
{
    static RecorderLink link(programRecorder(), programContext());
    return link;
}

}  // namespace

RecorderLink::RecorderLink(ScreenRecorder& recorder, Context context)
    : recorder_(recorder), context_(std::move(context))
{
    if (!context_.stamp)
        context_.stamp = [] { return bedrock::getCurrentTime(); };
    // A recording that a failed write ended is reported like a failed start.
    recorder_.setFailureHandler([this] { reply(-1); });
}

RecorderLink::~RecorderLink()
{
    recorder_.setFailureHandler(nullptr);
}

void RecorderLink::connect(castora3::ActHandler& handler)
{
    handler.setRoute(msg::MsgMediaRecord, [this](const castora3::RoutedMessage&, FieldReader& fields) {
        const int action = fields.toInt("action");
        // Only a start reads the voice flag: a pause or a stop carrying a bad
        // one still pauses or stops.
        const bool voice = action == kStart && fields.boolean("enableClientVoice");
        if (fields.failed())
            return;
        onRecord(action, voice);
    });
    handler.setRoute(msg::MsgVoiceData, [this](const castora3::RoutedMessage& message, FieldReader&) {
        recorder_.feedVoice(message.payload, message.payloadLen);
    });
    handler.addClearStep(castora3::ClearStep::Recording, [this] {
        if (!recorder_.stop())
            reply(-1);
    });
}

void RecorderLink::onRecord(int action, bool voice)
{
    switch (action) {
    case kStart:
        startRecording(voice);
        break;
    case kPause:
        recorder_.pause();
        reply(2);
        break;
    case kResume:
        recorder_.resume();
        reply(3);
        break;
    case kStop:
        // A recording whose end could not be written is reported as failed.
        reply(recorder_.stop() ? 0 : -1);
        break;
    case kPlayLast:
        playLast();
        break;
    default:
        break;
    }
}

void RecorderLink::startRecording(bool voice)
{
    using namespace castora3::settings;
    const std::string folder = (context_.docDir ? context_.docDir() : std::string()) + "/Record";
    if (!bedrock::mkdir(folder)) {
        bedrock::logout("ScreenRecorder: the folder %s could not be made", folder.c_str());
        reply(-1);
        return;
    }
    // Made at once, empty, so that a start in the same second as an earlier
    // recording takes the next name instead of overwriting it.
    const std::string path = castora3::ActHandler::reserveStampedPath(folder, context_.stamp(), ".MP4");
    if (path.empty()) {
        bedrock::logout("ScreenRecorder: no free file name in %s", folder.c_str());
        reply(-1);
        return;
    }
    const RecordParameters parameters =
        RecordParameters::fromSettings(readInt(kRecordFrameRate), readInt(kRecordQuality));
    if (!recorder_.record(path, voice, parameters, readText(kWatermark))) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        reply(-1);
        return;
    }
    // Only a recording that really began becomes the one to replay.
    writeText(kLastFile, path);
    reply(1);
}

void RecorderLink::playLast()
{
    const std::string path = castora3::settings::readText(castora3::settings::kLastFile);
    if (path.empty() || !isReadableFile(path))
        return;
    const plat::WindowId window = context_.mainWindow ? context_.mainWindow() : 0;
    castora3::postBlock(window, castora3::WM_MEDIA_OPEN, std::make_unique<std::wstring>(bedrock::str2wstr(path)),
                        false);
}

void RecorderLink::reply(int state)
{
    if (context_.reply)
        context_.reply(state);
}

void RecorderLink::attach()
{
    // A copy that a killed program left beside its recording is as large as
    // the recording, and nothing else would ever remove it.
    RecordingFinisher::removeLeftovers(castora3::getDocDir() + "/Record");
    castora3::ActHandler* handler = castora3::peerStack().dispatcher();
    if (!handler) {
        bedrock::logout("RecorderLink: no dispatcher; phones cannot record the screen");
        return;
    }
    programLink().connect(*handler);
}

void RecorderLink::detach()
{
    programRecorder().shutdown();
}
