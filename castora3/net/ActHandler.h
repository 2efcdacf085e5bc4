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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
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
        DialogLink* dialog = nullptr;     // required
        InputWindows* windows = nullptr;  // null: no window takes keys
        std::function<bool(SessionId)> isAdmin;      // the server's controlling-phone test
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

    // Wiring, done before the peer server starts: the handler of a class that
    // another component carries out, what clear() ends, and what a departed
    // session leaves behind.
    void setRoute(std::string_view className, Route route);
    void addClearStep(std::function<void()> step);
    void addSessionGoneStep(std::function<void(SessionId)> step);

    // Identification as the network events report it.
    void sessionIdentified(SessionId session);
    void sessionGone(SessionId session);

    // Ends what the controlling phone left running (live stream, received
    // files, recording, phone audio), in the order the steps were added.
    void clear();

    InputActions& input() { return input_; }

    // Screenshot names: "<dir>/<stamp>.jpg", or "<dir>/<stamp>-N.jpg" when
    // that name is taken. The file is created empty so that a second
    // screenshot in the same second cannot take the same name. Empty on failure.
    static std::string reserveSnapshotPath(const std::string& dir, const std::string& stamp);

private:
    using Handler = void (ActHandler::*)(const RoutedMessage&, FieldReader&);

    Sender senderOf(SessionId session);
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

    Context ctx_;
    InputWindows noWindows_;
    std::unique_ptr<plat::InputInjector> noInjector_;
    InputActions input_;

    std::map<std::string, Route, std::less<>> routes_;  // written before the server starts
    std::vector<std::function<void()>> clearSteps_;
    std::vector<std::function<void(SessionId)>> goneSteps_;

    std::mutex identifiedLock_;  // leaf lock: guards identified_
    std::set<SessionId> identified_;
};

}  // namespace castora3
