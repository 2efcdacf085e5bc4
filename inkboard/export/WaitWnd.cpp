// WaitWnd: the whiteboard's please-wait dialog (see WaitWnd.h).
#include "WaitWnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <thread>

#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "platform/Messages.h"
#include "platform/CrashHandler.h"

namespace inkboard {

namespace {

constexpr int kLayoutId = 2055;
// The dialog's fixed size, also used to centre it: its top-left corner is half of each dimension
// up and left of the area's centre.
constexpr int kWidth = 280;
constexpr int kHeight = 64;

}  // namespace

WaitWnd::WaitWnd(QWidget* parent, std::wstring message)
    : plat::MessageWindow(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      message_(std::move(message))
{
    setObjectName("WaitWnd");
    auto* layout = new QVBoxLayout(this);
    // The label starts with this text, and the first tick replaces it with message_ plus dots.
    label_ = new QLabel(QStringLiteral("正在导出， 请等待..."), this);
    label_->setObjectName("2001");
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);
    glossa::setDialogLanguage(this, kLayoutId);
    setFixedSize(kWidth, kHeight);
    // The dialog centres on the parent, else on the primary screen, else on a rectangle of its own
    // size at the origin, which puts it at (0, 0); a 1920x1080 parent at (0, 0) has centre (959,
    // 539), so the dialog moves to (819, 507).
    const QRect area = parent ? parent->geometry()
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                  : QRect(0, 0, kWidth, kHeight));
    move(area.center() - QPoint(kWidth / 2, kHeight / 2));
}

void WaitWnd::signalDone()
{
    // The release store comes before the post, so the dialog, whether it reacts to the message or
    // polls isDone, acquires every write the worker made.
    done_.store(true, std::memory_order_release);
    plat::postMessage(id(), WM_WAIT_DONE, 0, 0);
}

int WaitWnd::run()
{
    // The timer starts before the check, so ticks already run inside runModal, and it stops once
    // the dialog is over.
    setTimer(kWaitTimerId, kWaitTimerMs);
    // A worker that finished before the dialog came up is not waited for.
    const int result = isDone() ? kWaitDoneResult : runModal(true, Qt::ApplicationModal);
    killTimer(kWaitTimerId);
    return result;
}

QString WaitWnd::shownText() const { return label_->text(); }

std::intptr_t WaitWnd::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // endDialog makes runModal return kWaitDoneResult, which run hands back.
    if (msg == WM_WAIT_DONE) endDialog(kWaitDoneResult);
    // Only the dialog's own timer drives the dots; other timers and messages are answered with 0.
    if (msg == plat::WM_TIMER && wParam == kWaitTimerId) tick();
    return 0;
}

void WaitWnd::tick()
{
    // Polling the flag gives the timer a second way to end the dialog besides WM_WAIT_DONE.
    if (isDone()) {
        endDialog(kWaitDoneResult);
        return;
    }
    // The dots count 0, 1, 2, 3 and back to 0.
    dots_ = dots_ >= 3 ? 0 : dots_ + 1;
    label_->setText(QString::fromStdWString(message_) + QString(dots_, QLatin1Char('.')));
}

// Closing is refused, so only endDialog ends the modal loop.
void WaitWnd::closeEvent(QCloseEvent* e) { e->ignore(); }

void WaitWnd::keyPressEvent(QKeyEvent* e) { e->accept(); }

void WaitWnd::runWorker(QWidget* parent, const std::wstring& message, const std::function<void()>& work)
{
    // The dialog lives on this stack frame and the worker uses it by reference, so the frame stays
    // until the worker is joined.
    WaitWnd wait(parent, message);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        plat::CrashStack crashStack;
        // An exception escaping the thread function would terminate the program and skip
        // signalDone, which would leave the dialog waiting forever.
        try {
            work();
        } catch (...) {
            bedrock::logout("whiteboard: a worker ended with an unexpected error");
        }
        wait.signalDone();
        // This is set after signalDone, so once it is true the worker no longer touches the
        // dialog.
        finished.store(true);
    });
    wait.run();
    // The worker may still be between its signal and its end; it sends
    // nothing, but the thread is waited for the way the user-interface thread waits.
    plat::waitServingMessages([&] { return finished.load(); });
    worker.join();
}

}  // namespace inkboard
