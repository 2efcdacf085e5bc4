// ActHandler: the dispatcher of the phones' messages. Every message a phone
// sends reaches handleMessage on that phone's receiving thread; the class name
// decides what happens. Pointer, keys, typed text, volume and screenshots are
// carried out here; every other class goes to the route its component
// registered, and does nothing while no component has registered one.
#pragma once

#include "net/FieldRules.h"
#include "net/InputActions.h"
#include "net/SenderRule.h"
#include "net/SessionId.h"
#include "platform/Clipboard.h"
#include "platform/Input.h"
#include "platform/ScreenGrab.h"
#include "platform/Volume.h"

#include <json/value.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace castora3 {

// One message as a route sees it. payload is valid only during the call.
struct RoutedMessage {
    SessionId session;
    const std::string& className;
    const Json::Value& inner;
    const std::uint8_t* payload;
    std::size_t payloadLen;
};

// What the controlling phone's departure ends, in the order it is ended
// whatever order the components started in.
enum class ClearStep { LiveStream, ReceivedFiles, Recording, PhoneAudio };

class ActHandler {
public:
    // The devices and the rest of the program the dispatcher talks to. A null
    // device (no display, no sound server) makes its messages do nothing but
    // a log line.
    struct Context {
        std::shared_ptr<plat::InputInjector> injector;
        std::shared_ptr<plat::Clipboard> clipboard;
        std::shared_ptr<plat::MasterVolume> volume;
        std::shared_ptr<plat::ScreenGrabber> grabber;
        DialogLink* dialog = nullptr;     // null: no main dialog to reach
        InputWindows* windows = nullptr;  // null: none until attachWindows
        std::function<bool(SessionId)> isAdmin;       // the server's controlling-phone test
        std::function<bool(SessionId)> isIdentified;  // the server's test: the session has stored an id
        std::function<SessionId()> liveSourceSession;
        std::function<std::string()> docDir;
    };

    // A route reads its fields through the reader; after it returns, a
    // conversion error is logged here. A route checks fields.failed() before
    // acting on what it read.
    using Route = std::function<void(const RoutedMessage& message, FieldReader& fields)>;

    explicit ActHandler(Context context);
    ~ActHandler();
    ActHandler(const ActHandler&) = delete;
    ActHandler& operator=(const ActHandler&) = delete;

    // Always true. Runs on the sender's receiving thread.
    bool handleMessage(const void* payload, const std::string& className, const Json::Value& inner,
                       std::size_t payloadLen, SessionId session);

    // Wiring by the components as they start (any thread): the handler of a
    // class that another component carries out (an empty route removes it),
    // what clear() ends, and what a departed session leaves behind.
    void setRoute(std::string_view className, Route route);
    void addClearStep(ClearStep which, std::function<void()> step);
    void addSessionGoneStep(std::function<void(SessionId)> step);
    // The route registered for className, empty when none: a component that
    // carries out part of a class can pass the rest on to it.
    Route route(std::string_view className) { return routeOf(className); }

    // The windows that take keys, once the main dialog has them; null
    // detaches them before they go.
    void attachWindows(InputWindows* windows);

    // A session has left: its gone-steps run (live-stream counts and the like).
    void sessionGone(SessionId session);

    // Ends what the controlling phone left running (a press without its
    // release first, then live stream, received files, recording, phone
    // audio), in the order the steps were added.
    void clear();

    InputActions& input() { return input_; }

    // Screenshot names: "<dir>/<stamp>.jpg", or "<dir>/<stamp>-N.jpg" when
    // that name is taken. The file is created empty so that a second
    // screenshot in the same second cannot take the same name. Empty on failure.
    static std::string reserveSnapshotPath(const std::string& dir, const std::string& stamp);
    // The same for any extension (recordings: ".MP4").
    static std::string reserveStampedPath(const std::string& dir, const std::string& stamp,
                                          const std::string& extension);

private:
    using Handler = void (ActHandler::*)(const RoutedMessage&, FieldReader&);

    Sender senderOf(SessionId session);
    Route routeOf(std::string_view className);
    void dispatch(const RoutedMessage& message);

    void onMouseEvent(const RoutedMessage&, FieldReader& fields);
    void onMotionEvent(const RoutedMessage&, FieldReader& fields);
    void onKeyEvent(const RoutedMessage&, FieldReader& fields);
    void onKeyEventEx(const RoutedMessage&, FieldReader& fields);
    void onInputText(const RoutedMessage&, FieldReader& fields);
    void onVolume(const RoutedMessage&, FieldReader& fields);
    void onScreenshot(const RoutedMessage&, FieldReader& fields);

    void pasteText(const std::string& text);
    void screenshot();

    // Forwards to the attached windows; answers "nothing open" without them.
    class WindowsRelay final : public InputWindows {
    public:
        std::atomic<InputWindows*> target{nullptr};
        bool isPainterOpened() override { return call(&InputWindows::isPainterOpened); }
        void nextPage(bool forward) override { call(&InputWindows::nextPage, forward); }
        void imageZoom(bool zoomIn) override { call(&InputWindows::imageZoom, zoomIn); }
        void photoWallStep(bool forward) override { call(&InputWindows::photoWallStep, forward); }
        void photoWallShow(bool show) override { call(&InputWindows::photoWallShow, show); }
        void zoomGlass(double step) override { call(&InputWindows::zoomGlass, step); }
        bool isSimplePhotoShown() override { return call(&InputWindows::isSimplePhotoShown); }
        void simplePhotoZoomStep(bool zoomIn) override { call(&InputWindows::simplePhotoZoomStep, zoomIn); }

    private:
        template <typename R, typename... A, typename... P>
        R call(R (InputWindows::*op)(A...), P... args) {
            InputWindows* w = target.load();
            if constexpr (std::is_void_v<R>) {
                if (w) (w->*op)(args...);
            } else {
                return w ? (w->*op)(args...) : R{};
            }
        }
    };

    Context ctx_;
    WindowsRelay windows_;
    std::unique_ptr<plat::InputInjector> noInjector_;
    InputActions input_;

    // Lock order: each of these is a leaf; routes and steps are copied out
    // and called with no lock held, so a route may wire others.
    std::mutex wiringLock_;  // guards routes_, clearSteps_, goneSteps_
    std::map<std::string, Route, std::less<>> routes_;
    std::multimap<ClearStep, std::function<void()>> clearSteps_;  // in ClearStep order, then as added
    std::vector<std::function<void(SessionId)>> goneSteps_;

};

}  // namespace castora3
