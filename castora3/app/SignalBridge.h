// Carries SIGTERM and SIGINT (and ends asked for from other threads, such as
// the loss of the display) to the user-interface thread: the handler only
// writes a byte into a pipe, and a notifier on the user-interface thread runs
// the callback, so the ordered shutdown runs as after any other end.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace castora3 {

class SignalBridge : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; onSignal runs on the thread that built the bridge.
    explicit SignalBridge(std::function<void(int signal)> onSignal);
    ~SignalBridge() override;  // puts the default handlers back
    bool ok() const { return notifier_ != nullptr; }
    // From any thread, even a signal handler: the callback gets code (not a
    // signal number, e.g. kDisplayLost) on the user-interface thread.
    static void raise(int code);
    static constexpr int kDisplayLost = 0xFE;

private:
    void readPipe();
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace castora3
