// Shared by the whiteboard's window tests: the one QApplication (made on
// first use, so a test that never asks runs without one), waiting for the
// event loop, a recording message target, and mouse events for a widget.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/Messages.h"

namespace boardtest {

// Never destroyed: at exit Qt's own globals may already be gone, and the
// windows Qt made for itself would then crash the application's end.
inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "inkboard_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Runs the event loop until done holds; the bound only keeps a broken build
// from hanging the run, the check that follows is not timed.
inline bool processUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Runs every message already posted (the board's handlers included).
inline void flushPosted()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct Posted {
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Posted& o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
};

class Recorder : public plat::MessageTarget {
public:
    bool post(unsigned msg, std::uintptr_t w, std::intptr_t l) override
    {
        std::lock_guard<std::mutex> g(lock_);
        posts_.push_back({msg, w, l});
        return true;
    }
    bool send(unsigned msg, std::uintptr_t w, std::intptr_t l, std::intptr_t*) override { return post(msg, w, l); }
    std::vector<Posted> posts() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return posts_;
    }
    std::size_t count(unsigned msg) const
    {
        std::size_t n = 0;
        for (const Posted& p : posts()) n += p.msg == msg;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(lock_);
        posts_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<Posted> posts_;
};

// A recorder registered as a message target for the length of a test.
struct RecordingWindow {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    plat::WindowId id = plat::registerTarget(recorder);
    ~RecordingWindow() { plat::unregisterTarget(id); }
};

inline void mouse(QWidget& w, QEvent::Type type, int x, int y)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const QPointF local(x, y);
    QMouseEvent e(type, local, w.mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}
inline void press(QWidget& w, int x, int y) { mouse(w, QEvent::MouseButtonPress, x, y); }
inline void move(QWidget& w, int x, int y) { mouse(w, QEvent::MouseMove, x, y); }
inline void release(QWidget& w, int x, int y) { mouse(w, QEvent::MouseButtonRelease, x, y); }

}  // namespace boardtest
