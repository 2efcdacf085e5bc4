// Waiting until the display has carried out what this process's windows asked
// of it (see System.h): a round trip on the connection Qt draws through.
#include "platform/System.h"
#include "platform/DisplayLoss.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace plat {

void syncWindowSystem() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The toolkit's connection too gets no call once the display is lost.
    if (x11 && x11->display() && !displayLost()) XSync(x11->display(), False);
}

}  // namespace plat
