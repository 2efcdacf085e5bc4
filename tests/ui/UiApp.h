// The one QApplication the window tests share, on the test environment's display.
#pragma once

#include <QApplication>

inline QApplication& uiApp()
{
    static int argc = 1;
    static char name[] = "ui_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Lets the window system catch up: maps, exposes and paints.
inline void settle()
{
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}
