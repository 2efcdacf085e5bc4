// Running the Qt test executable's event loop (its QApplication is made by
// QtTestMain.cpp) until a condition holds.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <functional>

#include "TestSupport.h"

namespace testsupport {

// Runs the event loop until cond holds.
inline bool processUntil(const std::function<bool()>& cond) {
    return eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return cond();
    });
}

}  // namespace testsupport
