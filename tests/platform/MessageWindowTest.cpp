// Windows taking numbered messages: posts and sends across threads, waits
// that keep serving sends, timers by id and modal loops.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <QDialog>
#include <QTimer>

#include "QtTestApp.h"
#include "platform/MessageWindow.h"

namespace {

using testsupport::processUntil;

// Two message numbers of the test's own, above WM_USER.
constexpr unsigned WM_TEST = plat::WM_USER + 1;
constexpr unsigned WM_START = plat::WM_USER + 2;

// Holds one delivered message and the thread its handler ran on.
struct Seen {
    unsigned msg;
    std::uintptr_t w;
    std::intptr_t l;
    std::thread::id thread;
};

// Records every message it receives, then returns what the optional handler gives, or 0 when there
// is none.
class RecordingWindow : public plat::MessageWindow {
public:
    std::function<std::intptr_t(unsigned, std::uintptr_t, std::intptr_t)> handler;
    std::vector<Seen> seen;  // touched on the window's thread only

    // Gives how many messages with this number and this first parameter arrived. For WM_TIMER, the
    // first parameter is the timer id.
    std::size_t count(unsigned msg, std::uintptr_t w) const {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.msg == msg && s.w == w; });
    }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        seen.push_back({msg, w, l, std::this_thread::get_id()});
        return handler ? handler(msg, w, l) : 0;
    }
};

TEST(MessageWindow, PostsFromAnotherThreadArriveInOrderOnTheWindowThread) {
    RecordingWindow win;
    constexpr int n = 500;
    // The poster finishes before anything is processed, so all 500 messages are queued first.
    // processUntil then delivers them on this thread, in posting order.
    std::thread poster([id = win.id()] {
        for (int i = 0; i < n; ++i) plat::postMessage(id, WM_TEST, static_cast<std::uintptr_t>(i), -i);
    });
    poster.join();
    ASSERT_TRUE(processUntil([&] { return win.seen.size() == n; }));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(win.seen[i].w, static_cast<std::uintptr_t>(i));
        EXPECT_EQ(win.seen[i].l, -i);
        EXPECT_EQ(win.seen[i].thread, std::this_thread::get_id());
    }
}

TEST(MessageWindow, ADestroyedWindowRefusesSoThePosterKeepsItsBlock) {
    auto win = std::make_unique<RecordingWindow>();
    plat::WindowId id = win->id();
    win.reset();

    // Ownership passes with a post only when the post succeeds. The block is released on true;
    // otherwise it stays with the unique_ptr, which frees it.
    auto block = std::make_unique<std::wstring>(L"/tmp/photo.jpg");
    if (plat::postMessage(id, WM_TEST, 0, reinterpret_cast<std::intptr_t>(block.get()))) block.release();
    EXPECT_TRUE(block) << "the post claimed the block although nobody will free it";

    bool sent = true;
    // A send to the gone id, made here from another thread, fails as well.
    std::thread([&] { sent = plat::sendMessage(id, WM_TEST, 0, 0); }).join();
    EXPECT_FALSE(sent);
    // A new window does not get the old id back.
    EXPECT_NE(RecordingWindow().id(), id);
}

TEST(MessageWindow, SendBlocksUntilTheHandlerRanAndReturnsItsResult) {
    RecordingWindow win;
    std::atomic<bool> handled{false};
    win.handler = [&](unsigned, std::uintptr_t w, std::intptr_t) {
        handled = true;
        return static_cast<std::intptr_t>(w * 3);
    };
    std::atomic<bool> done{false};
    bool ok = false, handledBeforeReturn = false;
    std::intptr_t result = 0;
    // The sender blocks inside sendMessage while processUntil runs the handler on this thread.
    // handled is read right after the return, which shows the send waited for the handler, and 7 ×
    // 3 = 21 comes back.
    std::thread sender([&] {
        ok = plat::sendMessage(win.id(), WM_TEST, 7, 0, &result);
        handledBeforeReturn = handled;
        done = true;
    });
    ASSERT_TRUE(processUntil([&] { return done.load(); }));
    sender.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(handledBeforeReturn);
    EXPECT_EQ(result, 21);
    EXPECT_EQ(win.seen.at(0).thread, std::this_thread::get_id());

    // From the window's own thread the handler runs at once.
    std::intptr_t direct = 0;
    // On the window's own thread no pumping is needed, and 5 × 3 = 15 comes back.
    EXPECT_TRUE(plat::sendMessage(win.id(), WM_TEST, 5, 0, &direct));
    EXPECT_EQ(direct, 15);
}

TEST(MessageWindow, AWaitingUserInterfaceThreadStillServesSends) {
    // The window thread waits for a worker that is itself sending to the
    // window: without serving, this is a deadlock.
    RecordingWindow win;
    win.handler = [](unsigned, std::uintptr_t w, std::intptr_t) { return static_cast<std::intptr_t>(w + 1); };
    std::atomic<bool> done{false};
    std::intptr_t sum = 0;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            std::intptr_t r = 0;
            if (plat::sendMessage(win.id(), WM_TEST, static_cast<std::uintptr_t>(i), 0, &r)) sum += r;
        }
        done = true;
    });
    // Delivers sends to the window until done is true. Each of the 20 sends returns i + 1, so the
    // sum is 1 + 2 + … + 20 = 210.
    plat::waitServingMessages([&] { return done.load(); }, 50);
    worker.join();
    EXPECT_EQ(sum, 210);
    EXPECT_EQ(win.seen.size(), 20u);
}

TEST(MessageWindow, ASendStillWaitingWhenTheWindowGoesFails) {
    auto win = std::make_unique<RecordingWindow>();
    std::atomic<bool> started{false};
    std::atomic<int> outcome{-1};
    // outcome stays −1 until the send returns, then becomes 1 for success or 0 for failure.
    std::thread sender([&, id = win->id()] {
        started = true;
        outcome = plat::sendMessage(id, WM_TEST, 0, 0) ? 1 : 0;
    });
    while (!started) std::this_thread::yield();
    win.reset();  // whether the send was queued yet or not, it must fail, not hang
    sender.join();
    EXPECT_EQ(outcome, 0);
}

TEST(MessageWindow, TimersFireByTheirIdsUntilKilled) {
    RecordingWindow win;
    // The first number is the timer id, which arrives as the first parameter of WM_TIMER.
    ASSERT_TRUE(win.setTimer(100, 5));
    ASSERT_TRUE(win.setTimer(105, 5));
    ASSERT_TRUE(processUntil([&] { return win.count(plat::WM_TIMER, 100) >= 2 && win.count(plat::WM_TIMER, 105) >= 2; }));
    win.killTimer(100);
    // The counts are taken right after the kill. Three more ticks of the other timer give time for
    // any stray tick of the killed one, and its count must not move.
    std::size_t killedCount = win.count(plat::WM_TIMER, 100);
    std::size_t other = win.count(plat::WM_TIMER, 105);
    ASSERT_TRUE(processUntil([&] { return win.count(plat::WM_TIMER, 105) >= other + 3; }));
    EXPECT_EQ(win.count(plat::WM_TIMER, 100), killedCount);
    win.killTimer(105);
    win.killTimer(999);  // unknown ids are harmless
}

TEST(MessageWindow, ACloseFromAnotherThreadEndsTheModalLoopWithCancel) {
    RecordingWindow win;
    std::atomic<bool> running{false};
    win.handler = [&](unsigned msg, std::uintptr_t, std::intptr_t) {
        if (msg == WM_START) running = true;
        return std::intptr_t{0};
    };
    // The message is posted before the loop starts, so the handler runs inside runModal and only
    // then lets the closer post WM_CLOSE.
    ASSERT_TRUE(plat::postMessage(win.id(), WM_START, 0, 0));
    std::thread closer([&] {
        while (!running) std::this_thread::yield();
        plat::postMessage(win.id(), plat::WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(win.runModal(), plat::IDCANCEL);
    closer.join();
    EXPECT_FALSE(win.isModalRunning());
}

TEST(MessageWindow, NestedModalLoopsEndInnermostFirstAndKeepDelivering) {
    RecordingWindow outer, inner;
    int innerResult = 0;
    std::thread closer;
    // The closer thread is started from inside the inner loop and joined only after the outer loop
    // has ended.
    inner.handler = [&](unsigned msg, std::uintptr_t, std::intptr_t) {
        if (msg == WM_START) closer = std::thread([&] { plat::postMessage(inner.id(), plat::WM_CLOSE, 0, 0); });
        return std::intptr_t{0};
    };
    // Handling WM_START inside the outer loop runs the inner loop nested in it. The outer loop
    // ends only after the inner one has returned IDCANCEL.
    outer.handler = [&](unsigned msg, std::uintptr_t, std::intptr_t) {
        if (msg != WM_START) return std::intptr_t{0};
        plat::postMessage(inner.id(), WM_START, 0, 0);
        innerResult = inner.runModal();
        outer.endDialog(plat::IDOK);
        return std::intptr_t{0};
    };
    plat::postMessage(outer.id(), WM_START, 0, 0);
    EXPECT_EQ(outer.runModal(), plat::IDOK);
    closer.join();
    EXPECT_EQ(innerResult, plat::IDCANCEL);
}

TEST(MessageWindow, AnEndAskedForBeforeTheLoopRunsIsKept) {
    class EndsWhenShown : public RecordingWindow {
    protected:
        // endDialog comes while the window is being shown, before the loop waits for messages, and
        // runModal must still return IDOK.
        void showEvent(QShowEvent*) override { endDialog(plat::IDOK); }
    } shown;
    EXPECT_EQ(shown.runModal(), plat::IDOK);
}

// At the program's end, dialogs and modal loops close; a window whose work
// must finish first keeps its loop.
TEST(MessageWindow, ClosingModalWindowsEndsDialogsAndModalLoopsButNotARefusingWindow) {
    RecordingWindow modal;
    int dialogResult = -1;
    modal.handler = [&](unsigned msg, std::uintptr_t, std::intptr_t) {
        if (msg != WM_START) return std::intptr_t{0};
        QDialog chooser;  // as a file chooser opened from the window
        // This fires inside the dialog's own loop, so closeModalWindows meets the nested dialog
        // and the window's modal loop at once. The dialog is rejected and runModal returns
        // IDCANCEL.
        QTimer::singleShot(0, &chooser, [] { plat::closeModalWindows(); });
        dialogResult = chooser.exec();
        return std::intptr_t{0};
    };
    plat::postMessage(modal.id(), WM_START, 0, 0);
    EXPECT_EQ(modal.runModal(), plat::IDCANCEL);
    EXPECT_EQ(dialogResult, QDialog::Rejected);

    class Refusing : public RecordingWindow {
    protected:
        // An empty close handler leaves WM_CLOSE without effect, so only endDialog ends this loop.
        void onCloseMessage() override {}
    } refusing;
    refusing.handler = [&](unsigned msg, std::uintptr_t, std::intptr_t) {
        if (msg == WM_START) {
            plat::closeModalWindows();  // its WM_CLOSE arrives before the finish
            plat::postMessage(refusing.id(), WM_TEST, 0, 0);
        } else if (msg == WM_TEST) {
            // The window ends its own loop with IDOK once its work is done.
            refusing.endDialog(plat::IDOK);
        }
        return std::intptr_t{0};
    };
    plat::postMessage(refusing.id(), WM_START, 0, 0);
    EXPECT_EQ(refusing.runModal(), plat::IDOK);
}

}  // namespace
