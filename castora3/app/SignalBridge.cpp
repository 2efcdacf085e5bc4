// SignalBridge: a self-pipe from the signal handler to the Qt event loop.
#include "app/SignalBridge.h"

#include "bedrock/Bedrock.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace castora3 {

namespace {

// The pipe is shared by every bridge and by raise: index 0 is the read end the notifier watches
// and index 1 the write end. Both stay -1 until a bridge creates the pipe.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};

void onSignalHandler(int signal)
{
    SignalBridge::raise(signal);
}

}  // namespace

void SignalBridge::raise(int code)
{
    // The interrupted code may be reading errno, and write can change it, so errno is restored
    // afterwards.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(code);
    if (g_pipe[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);  // async-signal-safe
    }
    errno = saved;
}

SignalBridge::SignalBridge(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal))
{
    // A later bridge reuses the existing pipe. O_NONBLOCK keeps raise from blocking on a full pipe
    // and lets readPipe's loop end once the pipe is empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        bedrock::logout("signal pipe failed");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction action {};
    action.sa_handler = onSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        sigaction(s, &action, nullptr);
    }
}

SignalBridge::~SignalBridge()
{
    for (int s : kSignals) {
        std::signal(s, SIG_DFL);
    }
}

void SignalBridge::readPipe()
{
    unsigned char byte = 0;
    // Every waiting byte is drained, so codes raised close together each reach the callback, one
    // by one and in the order they were written.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        if (onSignal_) {
            onSignal_(byte);
        }
    }
}

}  // namespace castora3
