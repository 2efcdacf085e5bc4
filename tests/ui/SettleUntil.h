// Runs the test's event loop until a condition holds: a limit far beyond any
// healthy wait only keeps a broken build from hanging the run.
#pragma once

#include <QApplication>

#include <chrono>
#include <functional>
#include <thread>

inline bool settleUntil(const std::function<bool()>& cond, int limitMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets the window system catch up for a moment: maps, configures, paints.
inline void settleAWhile()
{
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
