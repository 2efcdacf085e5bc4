// The base of every window of the program that takes numbered messages:
// it registers itself under a WindowId, runs posted messages in order on its
// own thread, runs sent messages there while the sender waits, keeps timers
// by the program's ids and runs nested modal loops.
#pragma once

#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/Messages.h"

namespace plat {

class WindowTarget;
struct ModalRun;

class MessageWindow : public QWidget {
    Q_OBJECT
public:
    explicit MessageWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~MessageWindow() override;

    WindowId id() const { return id_; }

    // A timer of the program's own id; setting an id again restarts it.
    bool setTimer(unsigned timerId, int ms);
    void killTimer(unsigned timerId);

    // Shows the window and runs a nested loop until endDialog; hides it after.
    // The modality says which other windows take no input meanwhile: all of
    // them, or (Qt::WindowModal) only the window's own parents.
    int runModal(bool visible = true, Qt::WindowModality modality = Qt::ApplicationModal);
    void endDialog(int result);
    bool isModalRunning() const { return !modalLoops_.empty(); }

    // From now on a change of the primary screen's size reaches onMessage as
    // WM_DISPLAYCHANGE (wParam bits per pixel, lParam width | height << 16).
    void watchDisplayChanges();

    // Runs one message on this window's thread, as posts and sends do.
    std::intptr_t dispatchMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

protected:
    virtual std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    // By default as onMessage(WM_TIMER, timerId, 0).
    virtual void onTimer(unsigned timerId);
    // WM_CLOSE: ends a running modal loop with IDCANCEL, else hides the window.
    virtual void onCloseMessage();

    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::shared_ptr<WindowTarget> target_;
    WindowId id_ = 0;
    std::map<unsigned, int> timers_;  // program id -> Qt timer id
    std::vector<ModalRun*> modalLoops_;  // innermost last
};

// When the program must end: every open toolkit dialog (file chooser,
// message box) ends as a cancel, and every shown message window running a
// modal loop gets WM_CLOSE, which a window whose work must finish first may
// ignore. A hidden loop (the main dialog's) is left to its owner to end.
// Until they have, the loops they run hold the main loop's end back.
void closeModalWindows();

}  // namespace plat
