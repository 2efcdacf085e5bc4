// Castora3: the PC side of the classroom screen-sharing system.
#include "app/Castora3App.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The program lives in the tray and in hidden windows: closing the last
    // visible window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    castora3::CCastora3App app;
    return app.initInstance();
}
