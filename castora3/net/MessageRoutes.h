// MessageRoutes: hands the phones' overlay, media, whiteboard and slide-show
// messages to the components that carry them out. Each route reads its
// fields, then posts a window message (with its heap block, if any) to the
// main dialog or calls a target directly on the receiving thread.
#pragma once

#include "net/ActHandler.h"
#include "net/InputTargets.h"
#include "net/RouteTargets.h"
#include "net/SessionId.h"
#include "net/SlideHand.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace castora3 {

class MessageRoutes {
public:
    // What the routes reach besides the attached targets. An empty function
    // does nothing.
    struct Targets {
        DialogLink* dialog = nullptr;  // the main dialog's queue; null: every post fails
        std::function<void(SessionId)> setLiveSource;  // liveSourceSession
        std::function<std::int64_t()> clockMs;         // monotonic milliseconds
        std::function<void()> startSlideShow;
        std::function<void(int slide)> gotoSlide;
    };

    explicit MessageRoutes(Targets targets);
    MessageRoutes(const MessageRoutes&) = delete;
    MessageRoutes& operator=(const MessageRoutes&) = delete;

    // Registers every route; this object must outlive the handler's use of
    // them. MsgOpenURL other than a media link goes on to the route the
    // class had before (file reception's links), so install after it.
    void install(ActHandler& handler);

    // The direct targets, from any thread; null restores the face that does
    // nothing. An attached target must live as long as these routes.
    void attachWindows(RouteWindows* windows);
    void attachAudio(PhoneAudioSink* audio);

private:
    using Handler = void (MessageRoutes::*)(const RoutedMessage&, FieldReader&);

    void onBrush(const RoutedMessage&, FieldReader& fields);
    void onSpot(const RoutedMessage&, FieldReader& fields);
    void onGlass(const RoutedMessage&, FieldReader& fields);
    void onPcCamera(const RoutedMessage&, FieldReader& fields);
    void onPhotos(const RoutedMessage&, FieldReader& fields);
    void onDrawingBoard(const RoutedMessage&, FieldReader& fields);
    void onEditText(const RoutedMessage&, FieldReader& fields);
    void onRotate(const RoutedMessage&, FieldReader& fields);
    void onOpenUrl(const RoutedMessage&, FieldReader& fields, const ActHandler::Route& links);
    void onMediaPlay(const RoutedMessage&, FieldReader& fields);
    void onMediaPlayer(const RoutedMessage&, FieldReader& fields);
    void onLiveOpen(const RoutedMessage&, FieldReader& fields);
    void onLiveData(const RoutedMessage&, FieldReader& fields);
    void onLiveClose(const RoutedMessage&, FieldReader& fields);
    void onAudioStart(const RoutedMessage&, FieldReader& fields);
    void onAudioData(const RoutedMessage&, FieldReader& fields);
    void onAudioStop(const RoutedMessage&, FieldReader& fields);
    void onSlides(const RoutedMessage&, FieldReader& fields);

    void eraserStroke(FieldReader& fields);
    bool post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    // Hands the block over with the post (as wParam or lParam, other as the
    // other parameter); frees it when the post fails.
    template <typename T>
    void postBlock(unsigned msg, std::unique_ptr<T> block, bool asWParam, std::uintptr_t other = 0);

    RouteWindows& windows() { return *windows_.load(); }
    PhoneAudioSink& audio() { return *audio_.load(); }

    Targets targets_;
    RouteWindows noWindows_;
    PhoneAudioSink noAudio_;
    std::atomic<RouteWindows*> windows_{&noWindows_};
    std::atomic<PhoneAudioSink*> audio_{&noAudio_};
    // At most one slide-show start a second, whichever phone thread asks.
    SlideStartGuard slideGuard_;
};

// The program's one set of routes: posts go to the main dialog's window, the
// live source is the application context's, the slide show is SlideHand's.
// Windows and the audio player attach to it as they come.
MessageRoutes& messageRoutes();

// Registers the program's routes with the dispatcher, once it exists and
// before the server starts.
void installMessageRoutes(ActHandler& handler);

}  // namespace castora3
