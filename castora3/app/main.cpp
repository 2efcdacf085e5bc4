// Castora3: the PC side of the classroom screen-sharing system.
#include "app/Castora3App.h"
#include "bedrock/Bedrock.h"
#include "platform/DisplayLoss.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The program lives in the tray and in hidden windows: closing the last
    // visible window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    int code = 0;
    {
        castora3::CCastora3App app;
        code = app.initInstance();
    }
    // Everything of ours has ended in order; without its display the toolkit
    // can be neither taken down nor left to the exit handlers.
    if (plat::displayLost()) {
        std::_Exit(1);
    }
    // A thread the end had to leave inside a library call still runs: exit's
    // destructors must not run under it.
    if (bedrock::threadsLeftRunning() > 0) {
        std::_Exit(code);
    }
    return code;
}
