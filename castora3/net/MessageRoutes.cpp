// MessageRoutes: the hand-off of each routed class (see MessageRoutes.h).
#include "net/MessageRoutes.h"

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/AppDialogLink.h"
#include "net/InputActions.h"
#include "net/MessageCatalogue.h"
#include "ui/HeapBlocks.h"
#include "ui/WindowMessages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace castora3 {
namespace {

// The player's and the stream record's limit on a file name, without the
// terminating zero.
constexpr std::size_t kStreamNameMax = std::size(StreamFileInfo{}.fileName) - 1;

// Cut toward zero; a value outside int (or NaN) is held to the range.
int cutToInt(double value)
{
    // NaN is handled first because std::clamp hands NaN back unchanged, since every comparison
    // with it is false, and NaN can't be converted to int. For example, -2.7 becomes -2 and 3e9
    // becomes 2147483647.
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // Both bounds are exact as doubles, so after clamping, the truncated value always fits in int.
    return static_cast<int>(std::trunc(std::clamp(value, lo, hi)));
}

}  // namespace

// Each target is optional: an empty function skips its step, and a null dialog makes every post
// return false.
MessageRoutes::MessageRoutes(Targets targets) : targets_(std::move(targets)) {}

// A null argument stores the do-nothing member instead, so windows() and audio() never dereference
// null; the atomic store lets another thread attach while routes are running.
void MessageRoutes::attachWindows(RouteWindows* windows) { windows_.store(windows ? windows : &noWindows_); }
void MessageRoutes::attachAudio(PhoneAudioSink* audio) { audio_.store(audio ? audio : &noAudio_); }

// The table is static because the member pointers carry no object; the same pairs serve any
// MessageRoutes instance.
void MessageRoutes::install(ActHandler& handler)
{
    static const std::pair<std::string_view, Handler> kRoutes[] = {
        {msg::MsgBrush, &MessageRoutes::onBrush},
        {msg::MsgSpot, &MessageRoutes::onSpot},
        {msg::MsgGlass, &MessageRoutes::onGlass},
        {msg::MsgPCCamera, &MessageRoutes::onPcCamera},
        {msg::MsgPhotos, &MessageRoutes::onPhotos},
        {msg::MsgDrawingBoard, &MessageRoutes::onDrawingBoard},
        {msg::MsgEditText, &MessageRoutes::onEditText},
        {msg::MsgRotateEvent, &MessageRoutes::onRotate},
        {msg::MsgMediaPlay, &MessageRoutes::onMediaPlay},
        {msg::MsgMediaPlayer, &MessageRoutes::onMediaPlayer},
        {msg::MsgLiveOpen, &MessageRoutes::onLiveOpen},
        {msg::MsgLiveData, &MessageRoutes::onLiveData},
        {msg::MsgLiveClose, &MessageRoutes::onLiveClose},
        {msg::MsgAudioPlayStart, &MessageRoutes::onAudioStart},
        {msg::MsgAudioPlayData, &MessageRoutes::onAudioData},
        {msg::MsgAudioPlayStop, &MessageRoutes::onAudioStop},
        {msg::MsgPPT, &MessageRoutes::onSlides},
    };
    for (const auto& [name, method] : kRoutes) {
        // The lambda copies both this and the member pointer, because it outlives the loop; each
        // call dispatches through the copied pointer.
        handler.setRoute(name, [this, method = method](const RoutedMessage& m, FieldReader& f) { (this->*method)(m, f); });
    }
    // handler.route is read before setRoute replaces it, so the lambda keeps whatever MsgOpenURL
    // route was installed earlier, possibly an empty one, and forwards every non-media link to it.
    handler.setRoute(msg::MsgOpenURL, [this, links = handler.route(msg::MsgOpenURL)](
                                          const RoutedMessage& m, FieldReader& f) { onOpenUrl(m, f, links); });
}

bool MessageRoutes::post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Returns false when no dialog was given as well as when its post fails; postBlock relies on
    // this result to decide who frees a block.
    return targets_.dialog && targets_.dialog->post(msg, wParam, lParam);
}

template <typename T>
void MessageRoutes::postBlock(unsigned msg, std::unique_ptr<T> block, bool asWParam, std::uintptr_t other)
{
    // toParam gives up ownership: from here on, the block belongs to whoever receives the posted
    // message.
    const std::uintptr_t p = toParam(std::move(block));
    const bool posted = asWParam ? post(msg, p, static_cast<std::intptr_t>(other))
                                 : post(msg, other, static_cast<std::intptr_t>(p));
    // If the post failed, no receiver will ever see the pointer, so it is taken back into a
    // unique_ptr and freed here.
    if (!posted) takeParam<T>(p).reset();
}

// Overlays ---------------------------------------------------------------

void MessageRoutes::onBrush(const RoutedMessage&, FieldReader& f)
{
    // The pen overlay numbers its commands differently from the phone's actions.
    const int action = f.toInt("action");
    // A missing or wrongly typed action ends the route with nothing posted.
    if (f.failed()) return;
    // For example, phone action 2 posts command 3, and action 3 posts command 2 with the colour as
    // lParam.
    switch (action) {
    case 0: post(WM_BRUSH_COMMAND, 0, 0); return;
    case 1: post(WM_BRUSH_COMMAND, 1, 0); return;
    case 2: post(WM_BRUSH_COMMAND, 3, 0); return;
    case 3: {
        const int color = f.toInt("color");
        if (!f.failed()) post(WM_BRUSH_COMMAND, 2, color);
        return;
    }
    // Action 4 becomes command 5, which carries a heap point list instead of a number.
    case 4: eraserStroke(f); return;
    case 5: {
        const int size = f.toInt("size");
        if (!f.failed()) post(WM_BRUSH_COMMAND, 6, size);
        return;
    }
    default: return;
    }
}

void MessageRoutes::eraserStroke(FieldReader& f)
{
    // The radius is doubled into a stroke width: a radius of 4.6 gives 9.2, which is cut to 9.
    const int width = cutToInt(f.real("pointRadius") * 2);
    const std::vector<double> values = f.reals("pointList");
    // pointList is a flat list of x,y pairs, so it needs an even count of at least two. For
    // example, [10,20,30,40] yields two points, while three values drop the stroke.
    if (f.failed() || values.size() < 2 || values.size() % 2 != 0) return;
    auto list = std::make_unique<BrushPointList>();
    list->width = width;
    list->points.reserve(values.size() / 2);
    for (std::size_t i = 0; i < values.size(); i += 2)
        list->points.push_back({phoneCoordinate(values[i]), phoneCoordinate(values[i + 1])});
    // The list goes as lParam, with 5 as wParam; postBlock frees it if the post fails.
    postBlock(WM_BRUSH_COMMAND, std::move(list), false, 5);
}

void MessageRoutes::onSpot(const RoutedMessage&, FieldReader& f)
{
    // Commands 4 and 5 (resize, move) come from the pointer and keys only.
    const int action = f.toInt("action");
    // Only actions 0 to 3 are posted; checking the range first also keeps the unsigned cast from
    // wrapping.
    if (!f.failed() && action >= 0 && action <= 3) post(WM_SPOT_COMMAND, static_cast<std::uintptr_t>(action), 0);
}

void MessageRoutes::onGlass(const RoutedMessage&, FieldReader& f)
{
    const int action = f.toInt("action");
    // There is no range check here; any action that reads cleanly is posted as wParam.
    if (!f.failed()) post(WM_GLASS_COMMAND, static_cast<std::uintptr_t>(action), 0);
}

void MessageRoutes::onPcCamera(const RoutedMessage&, FieldReader&)
{
    // MsgPCCamera has no fields, so the reader is not consulted.
    post(WM_PC_CAMERA, 0, 0);
}

void MessageRoutes::onPhotos(const RoutedMessage&, FieldReader& f)
{
    const int index = f.toInt("index");
    const std::vector<std::string> urls = f.texts("urls");
    // This is a direct call on the receiving thread, not a post, and it happens only if both index
    // and urls read cleanly.
    if (!f.failed()) windows().showPhotoWall(urls, index);
}

// Whiteboard -------------------------------------------------------------

void MessageRoutes::onDrawingBoard(const RoutedMessage&, FieldReader& f)
{
    const int action = f.toInt("action");
    // wParam 1 carries a phone action in lParam; a controlling phone's departure posts wParam 2
    // for the same message.
    if (!f.failed()) post(WM_DRAWING_BOARD, 1, action);
}

void MessageRoutes::onEditText(const RoutedMessage&, FieldReader& f)
{
    // Sent whether or not the board is open: a hidden board ignores it.
    const std::string content = f.text("content");
    // The text is converted to a wide string and handed straight to the windows.
    if (!f.failed()) windows().setBoardText(bedrock::str2wstr(content));
}

void MessageRoutes::onRotate(const RoutedMessage&, FieldReader& f)
{
    // The phone turns one way, the board's angle runs the other.
    const double degree = f.real("degree");
    // For example, a phone turn of 90 degrees sets the angle to -90; it is ignored while the
    // painter is closed.
    if (!f.failed() && windows().isPainterOpened()) windows().setRotateAngle(static_cast<float>(-degree));
}

// Media ------------------------------------------------------------------

void MessageRoutes::onOpenUrl(const RoutedMessage& m, FieldReader& f, const ActHandler::Route& links)
{
    const int resType = f.toInt("resType");
    const std::string url = f.text("url");
    if (f.failed()) return;
    // resType 2 goes to the player as a heap wide string in lParam; every other type goes to the
    // earlier route, or is dropped if there was none.
    if (resType == 2) {
        postBlock(WM_MEDIA_OPEN, std::make_unique<std::wstring>(bedrock::str2wstr(url)), false);
    } else if (links) {
        // The same message and reader are forwarded, so the earlier route reads its own fields.
        links(m, f);
    }
}

void MessageRoutes::onMediaPlay(const RoutedMessage&, FieldReader& f)
{
    const int action = f.toInt("action");
    if (f.failed()) return;
    // Action 2 posts pause with wParam 1 and action 3 with wParam 0; action 1 and unknown actions
    // post nothing.
    switch (action) {
    case 0: post(WM_MEDIA_STOP, 0, 0); return;
    case 2: post(WM_MEDIA_PAUSE, 1, 0); return;
    case 3: post(WM_MEDIA_PAUSE, 0, 0); return;
    case 4: {
        // The handler checks the range against the playing file's length.
        const std::int64_t position = f.toInt64("position");
        // The 64-bit position travels as a heap block in wParam, so its full width reaches the
        // handler whatever the pointer size.
        if (!f.failed()) postBlock(WM_MEDIA_SEEK, std::make_unique<std::int64_t>(position), true);
        return;
    }
    default: return;
    }
}

void MessageRoutes::onMediaPlayer(const RoutedMessage& m, FieldReader& f)
{
    const int action = f.toInt("action");
    if (f.failed()) return;
    // Action 0 opens a stream, 2 feeds its data and 5 reports a finished seek; every other action
    // is ignored.
    if (action == 0) {
        const std::string fileName = f.text("fileName");
        const std::int64_t fileSize = f.toInt64("fileSize");
        if (f.failed()) return;
        auto info = std::make_unique<StreamFileInfo>();
        std::wstring name = bedrock::str2wstr(fileName);
        // An over-long name is cut to kStreamNameMax wide characters, leaving the array's last
        // slot for the terminating zero.
        if (name.size() > kStreamNameMax) name.resize(kStreamNameMax);
        std::copy(name.begin(), name.end(), info->fileName);
        info->fileSize = fileSize;
        postBlock(WM_MEDIA_OPEN_STREAM, std::move(info), false);
    } else if (action == 2) {
        // The payload goes straight to the windows on this thread rather than through a post.
        windows().pushStreamData(m.payload, m.payloadLen);
    } else if (action == 5) {
        windows().signalSeekDone();
    }
}

void MessageRoutes::onLiveOpen(const RoutedMessage& m, FieldReader& f)
{
    const int width = f.toInt("width");
    const int height = f.toInt("height");
    const int pixelFormat = f.toInt("pixelFormat");
    const int codecId = f.toInt("codecId");
    if (f.failed()) return;
    // Width in the low 16 bits, height in the high 16 bits of a 32-bit word;
    // the format word: bit 0 pixel format, bits 1 and 2 the codec index.
    const auto size = static_cast<std::uint32_t>(static_cast<std::int64_t>(height) * 65536 + width);
    // For example, codecId 1 and pixelFormat 1 give 1*2+1 = 3; the masks drop any higher bits of
    // either value.
    const std::intptr_t format = (codecId & 3) * 2 + (pixelFormat & 1);
    // The phone's first frames (the decoder's set-up among them) follow at
    // once, before the user-interface thread gets to the open.
    windows().announceLive();
    post(WM_LIVE_VIEW_OPEN, size, format);
    // Once this session is recorded as the live source, its later departure stops playback even if
    // it is not the admin.
    if (targets_.setLiveSource) targets_.setLiveSource(m.session);
}

void MessageRoutes::onLiveData(const RoutedMessage& m, FieldReader& f)
{
    // Flags of 2 and above mark data the player has no use for.
    const int flag = f.toInt("flag");
    // Flags 0 and 1, and negative ones, are pushed; 2 and above are dropped.
    if (!f.failed() && flag < 2) windows().pushLiveFrame(m.payload, m.payloadLen);
}

void MessageRoutes::onLiveClose(const RoutedMessage&, FieldReader&)
{
    // This posts the same stop that a departure posts; clearing the live source afterwards means a
    // later departure of that phone won't post it again.
    post(WM_MEDIA_STOP, 0, 0);
    if (targets_.setLiveSource) targets_.setLiveSource(kNoSession);
}

void MessageRoutes::onAudioStart(const RoutedMessage& m, FieldReader& f)
{
    const int channels = f.toInt("channels");
    const int sampleRate = f.toInt("sampleRate");
    // The start message's own payload and length go to the sink together with the format.
    if (!f.failed()) audio().start(m.payloadLen, channels, sampleRate, m.payload);
}

void MessageRoutes::onAudioData(const RoutedMessage& m, FieldReader&)
{
    // This class has no fields; each payload is pushed as it arrives.
    audio().push(m.payload, m.payloadLen);
}

void MessageRoutes::onAudioStop(const RoutedMessage&, FieldReader&)
{
    audio().stop();
}

// Slide show -------------------------------------------------------------

void MessageRoutes::onSlides(const RoutedMessage&, FieldReader& f)
{
    const int action = f.toInt("action");
    if (f.failed()) return;
    if (action == 0) {
        // Falls back to bedrock::gettime when no clock function was given.
        const std::int64_t now = targets_.clockMs ? targets_.clockMs() : bedrock::gettime();
        // The guard is consulted on every start request, so two requests 400 ms apart start the
        // show only once.
        if (slideGuard_.allow(now) && targets_.startSlideShow) targets_.startSlideShow();
    } else if (action == 1) {
        const int slide = f.toInt("slideIndex");
        // slideIndex is read only for action 1 and is passed on without a range check.
        if (!f.failed() && targets_.gotoSlide) targets_.gotoSlide(slide);
    }
}

// The program's routes ----------------------------------------------------

MessageRoutes& messageRoutes()
{
    // Function-local statics are built on the first call, thread-safely, and live until exit,
    // which outlasts the handler's use of the routes.
    static AppDialogLink dialog;
    static MessageRoutes routes({
        &dialog,
        [](SessionId session) { appContext().liveSourceSession = session; },
        [] { return bedrock::gettime(); },
        [] {
            // SlideHand::instance() is fetched again on each call; when it is null, the request
            // does nothing.
            if (auto bridge = SlideHand::instance()) bridge->startShow();
        },
        [](int slide) {
            if (auto bridge = SlideHand::instance()) bridge->gotoSlide(slide);
        },
    });
    return routes;
}

void installMessageRoutes(ActHandler& handler)
{
    // The first call here also creates the program's routes.
    messageRoutes().install(handler);
}

}  // namespace castora3
