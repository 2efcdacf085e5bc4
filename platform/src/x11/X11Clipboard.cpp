// Owner of the X CLIPBOARD selection. X has no clipboard store: the owner must
// answer every request itself, so a thread with its own connection and a
// hidden window keeps serving the last text set here. Once the display is
// lost nobody is left to ask: the thread stops serving and no call reaches
// the broken connection again (see X11Display.h).
// Qt before X11: the X headers define macros (Status, None) that break Qt's.
#include <QString>

#include "platform/Clipboard.h"
#include "x11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/CrashHandler.h"

namespace plat {
namespace {

class X11Clipboard final : public Clipboard {
public:
    explicit X11Clipboard(x11::DisplayPtr dpy) : dpy_(std::move(dpy)) {
        Display* d = dpy_.get();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(d, "CLIPBOARD", False);
        utf8_ = XInternAtom(d, "UTF8_STRING", False);
        targets_ = XInternAtom(d, "TARGETS", False);
        textAtom_ = XInternAtom(d, "TEXT", False);
        maxBytes_ = maxPropertyBytes(d);
        XFlush(d);
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) thread_ = std::thread([this] { serve(); });
    }

    ~X11Clipboard() override {
        stop_ = true;
        wake();
        if (thread_.joinable()) thread_.join();
        for (int fd : wake_)
            if (fd >= 0) close(fd);
        std::lock_guard<std::mutex> guard(lock_);
        if (!displayLost()) XDestroyWindow(dpy_.get(), window_);
    }

    bool setText(const std::string& utf8) override {
        if (!thread_.joinable()) return false;
        // Ill-formed bytes from a phone are not passed on: other programs
        // expect valid UTF-8 under UTF8_STRING.
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        QByteArray utf8Clean = text.toUtf8();
        QByteArray latin1 = latin1Of(text);
        std::lock_guard<std::mutex> guard(lock_);
        if (displayLost()) return false;
        Display* d = dpy_.get();
        XSetSelectionOwner(d, clipboard_, window_, CurrentTime);
        if (displayLost() || XGetSelectionOwner(d, clipboard_) != window_) return false;
        utf8Text_.assign(utf8Clean.constData(), utf8Clean.size());
        latin1Text_.assign(latin1.constData(), latin1.size());
        owned_ = true;
        wake();
        return true;
    }

private:
    // STRING is Latin-1: characters it lacks become '?', the usual default character.
    static QByteArray latin1Of(const QString& text) {
        QByteArray out;
        out.reserve(text.size());
        for (const QChar c : text) out.append(c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '?');
        return out;
    }

    static std::size_t maxPropertyBytes(Display* d) {
        long units = XExtendedMaxRequestSize(d);
        if (units == 0) units = XMaxRequestSize(d);
        return static_cast<std::size_t>(units) * 4 - 256;
    }

    void wake() {
        const char b = 1;
        if (wake_[1] >= 0 && write(wake_[1], &b, 1) < 0) {
            // a full pipe already wakes the thread
        }
    }

    void serve() {
        CrashStack crashStack;
        pollfd fds[2] = {{ConnectionNumber(dpy_.get()), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (!stop_ && !displayLost()) {
            drainEvents();
            if (poll(fds, 2, -1) < 0) continue;
            char buf[64];
            while (read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
    }

    void drainEvents() {
        std::lock_guard<std::mutex> guard(lock_);
        Display* d = dpy_.get();
        while (!displayLost() && XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
            else if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard_) owned_ = false;
        }
    }

    // Caller holds lock_.
    void answer(const XSelectionRequestEvent& req) {
        Display* d = dpy_.get();
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        // Obsolete clients leave the property None: the target names it then.
        const Atom property = req.property == None ? req.target : req.property;
        reply.property = fill(req, property) ? property : None;
        XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
    }

    bool fill(const XSelectionRequestEvent& req, Atom property) {
        Display* d = dpy_.get();
        if (!owned_ || req.selection != clipboard_) return false;
        if (req.target == targets_) {
            const Atom offered[] = {targets_, utf8_, XA_STRING, textAtom_};
            XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 4);
            return true;
        }
        const bool wantsUtf8 = req.target == utf8_ || req.target == textAtom_;
        if (!wantsUtf8 && req.target != XA_STRING) return false;
        const std::string& text = wantsUtf8 ? utf8Text_ : latin1Text_;
        // Texts too long for one property would need the incremental transfer;
        // a phone's typed text never comes near this bound.
        if (text.size() > maxBytes_) return false;
        XChangeProperty(d, req.requestor, property, wantsUtf8 ? utf8_ : XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        return true;
    }

    std::mutex lock_;  // guards the display connection and every field below it
    x11::DisplayPtr dpy_;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, targets_ = 0, textAtom_ = 0;
    std::size_t maxBytes_ = 0;
    std::string utf8Text_;
    std::string latin1Text_;
    bool owned_ = false;

    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::shared_ptr<Clipboard> systemClipboard() {
    static std::mutex lock;
    static std::shared_ptr<Clipboard> shared;  // lives with the process: it serves after the paste
    std::lock_guard<std::mutex> guard(lock);
    if (shared) return shared;
    x11::DisplayPtr dpy = x11::openDisplay();
    if (!dpy) return nullptr;
    shared = std::make_shared<X11Clipboard>(std::move(dpy));
    return shared;
}

}  // namespace plat
