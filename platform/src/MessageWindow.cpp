// Numbered messages on Qt windows; see MessageWindow.h.
#include "platform/MessageWindow.h"

#include <QCloseEvent>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>
#include <mutex>
#include <thread>

#include "SendQueue.h"

namespace plat {

namespace {
// Both event types are registered once, when the program starts, so they cannot clash with Qt's
// own types or with each other; event() tells a message from a wake-up by type alone.
const QEvent::Type messageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type wakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries one posted message's three values to the window's thread; Qt takes the event after
// postEvent and deletes it once event() has handled it.
class MessageEvent : public QEvent {
public:
    MessageEvent(unsigned m, std::uintptr_t w, std::intptr_t l) : QEvent(messageEventType), msg(m), wParam(w), lParam(l) {}
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// Posting once the application is gone or shutting down would hand events to a loop that no longer
// runs, so post, send and wake all give up then.
bool loopAlive() { return QCoreApplication::instance() && !QCoreApplication::closingDown(); }
}  // namespace

// One nested modal loop. An end asked for before the loop runs (while the
// window is being shown) is kept, not lost.
struct ModalRun {
    QEventLoop loop;
    bool ended = false;
    int result = IDCANCEL;
    void end(int r) {
        // Only the first end counts, so a later endDialog or the destructor's cancel cannot
        // overwrite a result already given. The ended flag also lets runModal skip exec when the
        // end came during show().
        if (ended) return;
        ended = true;
        result = r;
        loop.exit(r);
    }
};

// The registry's handle on a window: outlives the window and answers false
// once the window is gone.
class WindowTarget : public MessageTarget, public std::enable_shared_from_this<WindowTarget> {
public:
    // Records the creating thread and that thread's send queue: sends from this thread are
    // dispatched directly, and sends from any other thread are handed to this queue.
    explicit WindowTarget(MessageWindow* w)
        : window_(w), thread_(std::this_thread::get_id()), queue_(SendQueue::forCurrentThread()) {}

    // The window is forgotten first, then its waiting sends fail: a send that
    // checks in between already sees no window (SendQueue::submit).
    void detach() {
        {
            std::lock_guard<std::mutex> g(lock_);
            window_ = nullptr;
        }
        queue_->cancel(this);
    }

    bool post(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard<std::mutex> g(lock_);  // the window cannot go while we post to it
        if (!window_ || !loopAlive()) return false;
        QCoreApplication::postEvent(window_, new MessageEvent(msg, w, l));
        return true;
    }

    bool send(unsigned msg, std::uintptr_t w, std::intptr_t l, std::intptr_t* result) override {
        // On the window's own thread the message is dispatched at once as a plain nested call,
        // without going through the queue.
        if (std::this_thread::get_id() == thread_) {
            MessageWindow* win = current();
            if (!win) return false;
            std::intptr_t r = win->dispatchMessage(msg, w, l);
            if (result) *result = r;
            return true;
        }
        // From another thread the work goes to the window thread's queue. The job, the presence
        // check and the wake each hold a shared pointer to this target, so they stay valid after
        // the window and its registry entry are gone. Each calls current() again because the
        // window may be destroyed before the job runs.
        if (!current() || !loopAlive()) return false;
        auto self = shared_from_this();
        auto job = [self, msg, w, l](std::intptr_t* r) {
            MessageWindow* win = self->current();
            if (!win) return false;
            *r = win->dispatchMessage(msg, w, l);
            return true;
        };
        auto there = [self] { return self->current() != nullptr; };
        // The wake posts a wake event to the window, and event() then drains the queue on the
        // window's thread through serveSentMessages.
        auto wake = [self] { self->wake(); };
        return queue_->submit(this, job, there, wake, result);
    }

private:
    // Read under the lock, so it sees either the window or the null that detach leaves, never a
    // window that detach is clearing.
    MessageWindow* current() {
        std::lock_guard<std::mutex> g(lock_);
        return window_;
    }
    void wake() {
        std::lock_guard<std::mutex> g(lock_);
        if (window_ && loopAlive()) QCoreApplication::postEvent(window_, new QEvent(wakeEventType));
    }

    std::mutex lock_;  // guards window_
    MessageWindow* window_;
    const std::thread::id thread_;
    const std::shared_ptr<SendQueue> queue_;
};

// The target is created and registered in the constructor, so the window can receive messages as
// soon as it exists; id_ is the handle that postMessage and sendMessage take.
MessageWindow::MessageWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), target_(std::make_shared<WindowTarget>(this)), id_(registerTarget(target_)) {}

MessageWindow::~MessageWindow() {
    // Unregistering first stops new lookups. detach then turns away handles already taken and
    // fails queued sends. Last, every modal loop still running on this window ends with IDCANCEL
    // so its runModal call can return.
    unregisterTarget(id_);
    target_->detach();
    for (ModalRun* run : modalLoops_) run->end(IDCANCEL);
}

// Setting an id again restarts it: the old Qt timer is killed first, so one program id maps to at
// most one Qt timer. A delay under 1 ms becomes 1 ms. startTimer returning 0 means failure, and
// the id is then left unset.
bool MessageWindow::setTimer(unsigned timerId, int ms) {
    killTimer(timerId);
    int qtId = startTimer(ms < 1 ? 1 : ms);
    if (qtId == 0) return false;
    timers_[timerId] = qtId;
    return true;
}

void MessageWindow::killTimer(unsigned timerId) {
    auto it = timers_.find(timerId);
    if (it == timers_.end()) return;
    QObject::killTimer(it->second);
    timers_.erase(it);
}

// Loops nest: each call pushes its own ModalRun and endDialog ends only the innermost one. Returns
// the value given to endDialog, or IDCANCEL after a close or destruction.
int MessageWindow::runModal(bool visible, Qt::WindowModality modality) {
    ModalRun run;
    QPointer<MessageWindow> self(this);  // a handler may destroy the window inside the loop
    modalLoops_.push_back(&run);
    if (visible) {
        setWindowModality(modality);
        show();
    }
    if (!run.ended) run.loop.exec(QEventLoop::DialogExec);
    // If the window was destroyed inside the loop, none of its members may be touched. The run
    // lives in this stack frame, so its result can still be read.
    if (!self) return run.result;
    std::erase(modalLoops_, &run);
    if (visible) {
        hide();
        setWindowModality(Qt::NonModal);
    }
    return run.result;
}

// Does nothing when no modal loop is running.
void MessageWindow::endDialog(int result) {
    if (!modalLoops_.empty()) modalLoops_.back()->end(result);
}

void MessageWindow::watchDisplayChanges() {
    auto report = [this](QScreen* screen) {
        if (!screen) return;
        const QSize size = screen->size();
        // Width goes in the low 16 bits and height in the high 16 bits. For example, 1920x1080
        // gives 0x04380780. wParam carries the screen's depth.
        auto l = static_cast<std::intptr_t>((size.width() & 0xFFFF) | ((size.height() & 0xFFFF) << 16));
        postMessage(id_, WM_DISPLAYCHANGE, static_cast<std::uintptr_t>(screen->depth()), l);
    };
    // Only the current primary screen is followed.
    auto followed = std::make_shared<QMetaObject::Connection>();
    auto follow = [this, report, followed](QScreen* screen) {
        // The previous screen's connection is dropped first, so at most one screen's geometry
        // signal is followed at a time.
        disconnect(*followed);
        if (screen) *followed = connect(screen, &QScreen::geometryChanged, this, [report, screen] { report(screen); });
    };
    follow(QGuiApplication::primaryScreen());
    // Another screen becoming primary is a display change as well.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    connect(app, &QGuiApplication::primaryScreenChanged, this, [report, follow](QScreen* screen) {
        follow(screen);
        report(screen);
    });
}

// WM_CLOSE is handled here and never reaches onMessage, so subclasses change close behaviour
// through onCloseMessage.
std::intptr_t MessageWindow::dispatchMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == WM_CLOSE) {
        onCloseMessage();
        return 0;
    }
    return onMessage(msg, wParam, lParam);
}

std::intptr_t MessageWindow::onMessage(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

// Timers reach subclasses as WM_TIMER, with the program's own timer id in wParam.
void MessageWindow::onTimer(unsigned timerId) { onMessage(WM_TIMER, timerId, 0); }

// A close message ends a running modal loop with IDCANCEL and otherwise only hides the window; the
// window is not destroyed.
void MessageWindow::onCloseMessage() {
    if (isModalRunning())
        endDialog(IDCANCEL);
    else
        hide();
}

bool MessageWindow::event(QEvent* e) {
    if (e->type() == messageEventType) {
        auto* m = static_cast<MessageEvent*>(e);
        dispatchMessage(m->msg, m->wParam, m->lParam);
        return true;
    }
    if (e->type() == wakeEventType) {
        serveSentMessages();
        return true;
    }
    return QWidget::event(e);
}

void MessageWindow::timerEvent(QTimerEvent* e) {
    // A linear search maps Qt's timer id back to the program's id; an id not found here belongs to
    // QWidget and is passed on.
    for (const auto& [programId, qtId] : timers_) {
        if (qtId == e->timerId()) {
            onTimer(programId);
            return;
        }
    }
    QWidget::timerEvent(e);
}

void MessageWindow::closeEvent(QCloseEvent* e) {
    // A close by the user during a modal run makes runModal return IDCANCEL, and the close then
    // goes ahead as usual.
    if (isModalRunning()) endDialog(IDCANCEL);
    QWidget::closeEvent(e);
}

// Qt dialogs are rejected at once. Message windows get a posted WM_CLOSE instead, so their modal
// loop ends only when their thread dispatches it.
void closeModalWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
        else if (auto* window = qobject_cast<MessageWindow*>(widget); window && window->isModalRunning() && window->isVisible())
            postMessage(window->id(), WM_CLOSE, 0, 0);
    }
}

}  // namespace plat
