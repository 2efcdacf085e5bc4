// DisplayLossWatch: the X library's I/O error exit replaced by a report, on
// the toolkit's connection, on every connection of ours and on a connection
// of its own that a thread watches, so that the loss is seen at once.
#include "platform/DisplayLoss.h"

// Qt before the X headers, whose macros clash with its names.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "platform/Log.h"
#include "x11/X11Display.h"

#include <atomic>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include "platform/CrashHandler.h"

namespace plat {

namespace {

std::atomic<bool> lost{false};
std::mutex callbackLock;  // guards callback
std::function<void()> callback;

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

struct Watcher {
    std::atomic<bool> stop{false};
    std::thread thread;
};

Watcher* watcher = nullptr;  // only touched by the thread that builds and ends the watch

// A connection that asks for nothing: it becomes readable only when the
// server goes away, and reading it then brings the loss to light.
void watch(Watcher& self, x11::DisplayPtr display)
{
    CrashStack crashStack;
    const int fd = ConnectionNumber(display.get());
    while (!self.stop && !lost) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 200) > 0) XPending(display.get());
    }
    if (lost) (void)display.release();  // closing a broken connection would fail again
}

}  // namespace

namespace x11 {

void disarmExit(Display* display)
{
    if (display) XSetIOErrorExitHandler(display, exitHandler, nullptr);
}

}  // namespace x11

DisplayLossWatch::DisplayLossWatch(std::function<void()> onLost)
{
    {
        std::lock_guard<std::mutex> guard(callbackLock);
        callback = std::move(onLost);
    }
    XSetIOErrorHandler(ioErrorHandler);
    if (auto* x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        x11::disarmExit(x11App->display());
    x11::DisplayPtr display = x11::openDisplay();
    if (!display) return;
    watcher = new Watcher;
    try {
        watcher->thread = std::thread(watch, std::ref(*watcher), std::move(display));
    } catch (const std::system_error&) {
        logLine("no thread to watch the X display: its loss is noticed on next use");
    }
}

DisplayLossWatch::~DisplayLossWatch()
{
    {
        std::lock_guard<std::mutex> guard(callbackLock);
        callback = nullptr;
    }
    if (!watcher) return;
    watcher->stop = true;
    if (watcher->thread.joinable()) watcher->thread.join();
    delete watcher;
    watcher = nullptr;
}

bool displayLost()
{
    return lost.load();
}

}  // namespace plat
