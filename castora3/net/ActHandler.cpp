// The dispatcher: the sender rule, the class table, the handlers of the input,
// text, volume and screenshot messages, and the routes other components add.
#include "net/ActHandler.h"

#include "bedrock/Bedrock.h"
#include "net/MessageCatalogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

namespace castora3 {
namespace {

// Stands in for a missing injector so that InputActions always has one.
class NoInjector final : public plat::InputInjector {
public:
    // Every call reports failure or an empty screen size, so input that arrives without a real
    // injector does nothing.
    bool sendMouse(const plat::MouseInput&) override { return false; }
    bool sendKeys(const std::vector<plat::KeyInput>&) override { return false; }
    plat::ScreenSize primaryScreen() override { return {}; }
    bool cursorPos(int&, int&) override { return false; }
};

// Stands in for a missing main dialog: no overlay shown, posts fail.
class NoDialog final : public DialogLink {
public:
    UiFlags uiFlags() override { return {}; }
    void setPenDown(bool) override {}
    void sendRemotePointer(int, int, bool, bool) override {}
    bool post(unsigned, std::uintptr_t, std::intptr_t) override { return false; }
};

// One stateless instance serves every ActHandler built without a dialog.
NoDialog noDialog;

// Names tried for each stamp: the plain one, then -2 up to -1000.
constexpr int kMaxSnapshotSuffix = 1000;

}  // namespace

// input_ binds references to noInjector_ and windows_, so both must be declared, and built, before
// it. It gets the relay rather than ctx_.windows, which lets attachWindows swap the target later
// without rebuilding input_.
ActHandler::ActHandler(Context context)
    : ctx_(std::move(context)),
      noInjector_(ctx_.injector ? nullptr : std::make_unique<NoInjector>()),
      input_(ctx_.injector ? *ctx_.injector : *noInjector_, ctx_.dialog ? *ctx_.dialog : noDialog, windows_) {
    windows_.target = ctx_.windows;
    if (!ctx_.injector) bedrock::logout("no input injection: pointer and keys from phones are ignored");
}

ActHandler::~ActHandler() = default;

void ActHandler::setRoute(std::string_view className, Route route) {
    std::lock_guard<std::mutex> guard(wiringLock_);
    // An existing route for the name is replaced. The std::less<> comparator lets find take the
    // string_view without building a string.
    if (route) routes_.insert_or_assign(std::string(className), std::move(route));
    else if (auto it = routes_.find(className); it != routes_.end()) routes_.erase(it);
}

void ActHandler::addClearStep(ClearStep which, std::function<void()> step) {
    std::lock_guard<std::mutex> guard(wiringLock_);
    // The multimap sorts by ClearStep and keeps equal keys in insertion order, which is the order
    // clear() runs them in.
    clearSteps_.emplace(which, std::move(step));
}

void ActHandler::addSessionGoneStep(std::function<void(SessionId)> step) {
    std::lock_guard<std::mutex> guard(wiringLock_);
    goneSteps_.push_back(std::move(step));
}

void ActHandler::attachWindows(InputWindows* windows) {
    windows_.target = windows;
}

void ActHandler::sessionGone(SessionId session) {
    std::vector<std::function<void(SessionId)>> steps;
    {
        std::lock_guard<std::mutex> guard(wiringLock_);
        // Steps are copied out and run after the lock is dropped, so a step may wire routes or
        // steps itself without deadlocking on wiringLock_.
        steps = goneSteps_;
    }
    for (auto& step : steps) step(session);
}

void ActHandler::clear() {
    // A press whose release never came is let go before any component step runs.
    input_.releaseHeldButton();
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard<std::mutex> guard(wiringLock_);
        for (const auto& [which, step] : clearSteps_) steps.push_back(step);
    }
    for (auto& step : steps) step();
}

Sender ActHandler::senderOf(SessionId session) {
    // Without an isIdentified test every session counts as unidentified; without isAdmin an
    // identified session is never controlling.
    if (!ctx_.isIdentified || !ctx_.isIdentified(session)) return Sender::Unidentified;
    return ctx_.isAdmin && ctx_.isAdmin(session) ? Sender::Controlling : Sender::Identified;
}

bool ActHandler::handleMessage(const void* payload, const std::string& className, const Json::Value& inner,
                               std::size_t payloadLen, SessionId session) {
    // The message refers to className and inner, so it must not outlive this call.
    const RoutedMessage message{session, className, inner, static_cast<const std::uint8_t*>(payload), payloadLen};
    // liveSource is false when no live-source callback is set.
    const bool liveSource = ctx_.liveSourceSession && ctx_.liveSourceSession() == session;
    switch (checkSender(className, senderOf(session), liveSource)) {
    case SenderVerdict::NotIdentified:
        bedrock::logout("session %lld has not identified: %s dropped", static_cast<long long>(session), className.c_str());
        return true;
    case SenderVerdict::NotControlling:
        // Unknown names are reported as such whoever sends them.
        if (msg::isSentByPhone(className) && className != msg::MsgClientInfo)
            bedrock::logout("session %lld does not control the PC: %s dropped", static_cast<long long>(session),
                            className.c_str());
        else
            bedrock::logout("unknown msg: %s", className.c_str());
        // Every verdict returns true; a dropped message is only logged.
        return true;
    case SenderVerdict::Allowed: break;
    }
    // A fault in one handler must not end the phone's receiving thread.
    try {
        // Only std::exception is caught here; anything else thrown still leaves this call.
        dispatch(message);
    } catch (const std::exception& e) {
        bedrock::logout("%s failed: %s", className.c_str(), e.what());
    }
    return true;
}

void ActHandler::dispatch(const RoutedMessage& message) {
    // Built once on first use. A function-local static's initialisation is thread-safe, so
    // concurrent receiving threads can reach it.
    static const std::map<std::string_view, Handler> kOwn = {
        {msg::MsgMouseEvent, &ActHandler::onMouseEvent}, {msg::MsgMotionEvent, &ActHandler::onMotionEvent},
        {msg::MsgKeyEvent, &ActHandler::onKeyEvent},     {msg::MsgKeyEventEx, &ActHandler::onKeyEventEx},
        {msg::MsgInputText, &ActHandler::onInputText},   {msg::MsgVolume, &ActHandler::onVolume},
        {msg::MsgScreenshot, &ActHandler::onScreenshot},
    };
    const std::string& name = message.className;
    // MsgClientInfo is the session's own business and never a dispatcher's.
    if (!msg::isSentByPhone(name) || name == msg::MsgClientInfo) {
        bedrock::logout("unknown msg: %s", name.c_str());
        return;
    }
    FieldReader fields(message.inner);
    // A built-in handler wins: a route registered under one of these seven names is never called
    // from here.
    if (auto own = kOwn.find(name); own != kOwn.end()) {
        (this->*own->second)(message, fields);
    } else if (Route route = routeOf(name)) {
        route(message, fields);
    }
    // The type error is logged once, after whichever handler ran, so handlers only bail out and
    // routes need not log.
    if (fields.failed())
        bedrock::logout("session %lld: %s dropped, field \"%s\" has the wrong type",
                        static_cast<long long>(message.session), name.c_str(), fields.failedField().c_str());
}

ActHandler::Route ActHandler::routeOf(std::string_view className) {
    std::lock_guard<std::mutex> guard(wiringLock_);
    const auto it = routes_.find(className);
    return it == routes_.end() ? Route() : it->second;
}

void ActHandler::onMouseEvent(const RoutedMessage&, FieldReader& f) {
    // Every field is read before the single failed() check, so one wrong type drops the whole
    // event.
    const int action = f.toInt("action");
    const bool absolute = f.boolean("absolute");
    const double dx = f.real("dx"), dy = f.real("dy");
    if (f.failed()) return;
    input_.mouseEvent(action, absolute, phoneCoordinate(dx), phoneCoordinate(dy));
}

void ActHandler::onMotionEvent(const RoutedMessage&, FieldReader& f) {
    const int action = f.toInt("action");
    const bool absolute = f.boolean("absolute");
    const double dx = f.real("dx"), dy = f.real("dy");
    if (f.failed()) return;
    input_.motionEvent(action, absolute, phoneCoordinate(dx), phoneCoordinate(dy));
}

void ActHandler::onKeyEvent(const RoutedMessage&, FieldReader& f) {
    const int code = f.toInt("keyCode");
    if (f.failed()) return;
    input_.keyEvent(code);
}

void ActHandler::onKeyEventEx(const RoutedMessage&, FieldReader& f) {
    const int code = f.toInt("keyCode");
    const bool shift = f.boolean("shift"), ctrl = f.boolean("ctrl"), alt = f.boolean("alt");
    if (f.failed()) return;
    input_.keyEventEx(code, shift, ctrl, alt);
}

void ActHandler::onInputText(const RoutedMessage&, FieldReader& f) {
    const std::string text = f.text("text");
    if (f.failed()) return;
    pasteText(text);
}

void ActHandler::onVolume(const RoutedMessage&, FieldReader& f) {
    const int volume = f.toInt("volume");
    // With no volume device the level is read and then dropped.
    if (f.failed()) return;
    // The device refuses levels outside 0..100 and leaves the volume as it was.
    if (ctx_.volume) ctx_.volume->setLevel(volume);
}

void ActHandler::onScreenshot(const RoutedMessage&, FieldReader&) {
    screenshot();
}

// The clipboard keeps the text after the paste, as the phone's user expects
// from a copy; without a clipboard nothing is pressed either.
void ActHandler::pasteText(const std::string& text) {
    // If the clipboard is missing or refuses the text, no paste keys are sent, so whatever the
    // clipboard held before is not pasted.
    if (!ctx_.clipboard || !ctx_.clipboard->setText(text)) return;
    input_.pasteKeys();
}

void ActHandler::screenshot() {
    // Both the grabber and the document-folder callback are needed; without either one the request
    // is ignored.
    if (!ctx_.grabber || !ctx_.docDir) return;
    const std::string dir = ctx_.docDir() + "/Snapshot";
    // The document folder can change while the program runs; a missing
    // folder would lose the picture.
    std::error_code ec;
    // A failure here is not checked. reserveSnapshotPath then fails on the missing folder and
    // returns empty.
    std::filesystem::create_directories(dir, ec);
    const std::string path = reserveSnapshotPath(dir, bedrock::getCurrentTime());
    if (path.empty()) return;
    // A failed grab removes the empty file reserved for it, so no zero-byte picture stays in
    // Snapshot.
    if (!ctx_.grabber->saveScreenJpeg(path)) std::filesystem::remove(path, ec);
}

std::string ActHandler::reserveSnapshotPath(const std::string& dir, const std::string& stamp) {
    return reserveStampedPath(dir, stamp, ".jpg");
}

std::string ActHandler::reserveStampedPath(const std::string& dir, const std::string& stamp,
                                           const std::string& extension) {
    for (int n = 1; n <= kMaxSnapshotSuffix; ++n) {
        const std::string path = dir + "/" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
        // O_EXCL makes create-if-absent one atomic step. Of two callers racing for a name only one
        // succeeds; the other gets EEXIST and tries the next suffix. O_CLOEXEC keeps the
        // descriptor out of child processes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Any error other than an existing name, such as a missing folder or no write permission,
        // ends the search at once with an empty path.
        if (errno != EEXIST) return {};
    }
    // All 1000 names already exist.
    return {};
}

}  // namespace castora3
