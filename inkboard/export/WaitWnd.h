// WaitWnd: the small please-wait dialog the whiteboard shows above itself
// while a document import or a PDF export works on a thread of its own. It
// keeps the user-interface thread's loop running, counts dots every half
// second, and only the worker ends it: Esc, Enter and closing do nothing.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/MessageWindow.h"

class QLabel;

namespace inkboard {

constexpr unsigned WM_WAIT_DONE = plat::WM_USER + 400;
constexpr int kWaitDoneResult = 100;
constexpr unsigned kWaitTimerId = 100;
constexpr int kWaitTimerMs = 500;

class WaitWnd : public plat::MessageWindow {
public:
    WaitWnd(QWidget* parent, std::wstring message);

    // The worker's last step, from its own thread: the flag is set first (so
    // every write of the worker is seen once it is), then the dialog is told.
    void signalDone();
    bool isDone() const { return done_.load(std::memory_order_acquire); }
    // Modal until the worker has signalled; at once when it already has.
    int run();
    // The text shown: the layout's own until the first tick, then the message with dots.
    QString shownText() const;

    // Runs work on a std::thread while a wait dialog with the message stands
    // above parent; returns once the dialog has closed and the thread has ended.
    static void runWorker(QWidget* parent, const std::wstring& message, const std::function<void()>& work);

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void onCloseMessage() override {}
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void tick();

    std::wstring message_;
    int dots_ = 0;
    std::atomic<bool> done_{false};
    QLabel* label_ = nullptr;
};

}  // namespace inkboard
