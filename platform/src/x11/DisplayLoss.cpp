// DisplayLossWatch: the X library's I/O error exit replaced by a report, on
// the toolkit's connection, on every connection of ours and on a connection
// of its own that a thread watches, so that the loss is seen at once; and the
// toolkit's own exit on a broken connection announced by its warning.
#include "platform/DisplayLoss.h"

// Qt before the X headers, whose macros clash with its names.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "platform/Log.h"
#include "x11/X11Display.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include "platform/CrashHandler.h"

namespace plat {

namespace {

std::atomic<bool> lost{false};
std::mutex callbackLock;  // guards callback and toolkitEndsCallback
std::function<void()> callback;
std::function<void()> toolkitEndsCallback;

void reportLoss()
{
    if (lost.exchange(true)) return;
    std::function<void()> report;
    {
        std::lock_guard<std::mutex> guard(callbackLock);
        report = callback;
    }
    if (report) report();
}

// Called after the I/O error handler in place of the library's exit(1):
// returning lets the failed call return, and every later call on that
// connection fails at once.
void exitHandler(Display*, void*)
{
    reportLoss();
}

int ioErrorHandler(Display*)
{
    if (!lost.load()) logLine("the connection to the X display is lost");
    return 0;
}

// The toolkit's xcb connection, read on any thread that logs through Qt.
std::atomic<xcb_connection_t*> toolkitConnection{nullptr};
std::thread::id userInterfaceThread;  // set before the message handler is installed
// Set and put back by the thread that builds and ends the watch.
QtMessageHandler previousMessageHandler = nullptr;

// When its own connection breaks, the toolkit warns and then calls exit()
// itself, on the user-interface thread. exit() runs the handlers registered
// last first, and with them the destructors of function-local statics a
// thread first used after any handler of ours was registered (a phone's
// first message parsed, its first mouse move), under the threads that still
// use them. The warning comes before all of that: the owner ends the
// program there.
void toolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    xcb_connection_t* connection = toolkitConnection.load();
    const bool broken = connection && xcb_connection_has_error(connection);
    if (broken) reportLoss();
    if (broken && std::this_thread::get_id() == userInterfaceThread) {
        std::function<void()> ends;
        {
            std::lock_guard<std::mutex> guard(callbackLock);
            ends = toolkitEndsCallback;
        }
        if (ends) ends();
    }
    if (previousMessageHandler) previousMessageHandler(type, context, text);
}

struct Watcher {
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Shared with its thread, which may outlive the watch (see ~DisplayLossWatch).
std::shared_ptr<Watcher> watcher;  // only touched by the thread that builds and ends the watch

// A connection that asks for nothing: it becomes readable only when the
// server goes away, and reading it then brings the loss to light.
void watch(std::shared_ptr<Watcher> self, x11::DisplayPtr display)
{
    CrashStack crashStack;
    const int fd = ConnectionNumber(display.get());
    while (!self->stop && !lost) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 200) > 0 && !lost) XPending(display.get());
    }
    // A connection of a lost display is left open (x11::DisplayCloser).
}

}  // namespace

namespace x11 {

void disarmExit(Display* display)
{
    if (display) XSetIOErrorExitHandler(display, exitHandler, nullptr);
}

}  // namespace x11

DisplayLossWatch::DisplayLossWatch(std::function<void()> onLost, std::function<void()> toolkitEnds)
{
    {
        std::lock_guard<std::mutex> guard(callbackLock);
        callback = std::move(onLost);
        toolkitEndsCallback = std::move(toolkitEnds);
    }
    XSetIOErrorHandler(ioErrorHandler);
    if (auto* x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        x11::disarmExit(x11App->display());
        userInterfaceThread = std::this_thread::get_id();
        toolkitConnection = x11App->connection();
        previousMessageHandler = qInstallMessageHandler(toolkitMessage);
    }
    x11::DisplayPtr display = x11::openDisplay();
    if (!display) return;
    watcher = std::make_shared<Watcher>();
    try {
        watcher->thread = std::thread(watch, watcher, std::move(display));
    } catch (const std::system_error&) {
        logLine("no thread to watch the X display: its loss is noticed on next use");
    }
}

DisplayLossWatch::~DisplayLossWatch()
{
    {
        std::lock_guard<std::mutex> guard(callbackLock);
        callback = nullptr;
        toolkitEndsCallback = nullptr;
    }
    if (toolkitConnection.exchange(nullptr)) qInstallMessageHandler(previousMessageHandler);
    if (!watcher) return;
    watcher->stop = true;
    // After the loss the thread may still be inside the call that met it;
    // the program's end does not wait on the X library, and the thread holds
    // its own share of what it uses.
    if (watcher->thread.joinable()) {
        if (lost)
            watcher->thread.detach();
        else
            watcher->thread.join();
    }
    watcher = nullptr;
}

bool displayLost()
{
    return lost.load();
}

}  // namespace plat
