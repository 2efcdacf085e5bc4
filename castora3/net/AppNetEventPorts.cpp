// The network events' ports on the real program.
#include "net/AppNetEventPorts.h"

#include "net/AppContext.h"
#include "net/Settings.h"
#include "net/SystemCursor.h"
#include "net/TcpServer.h"
#include "platform/Messages.h"

namespace castora3 {

bool AppNetEventPorts::isAdmin(SessionId session) {
    return server_.isAdmin(session);
}

SessionId AppNetEventPorts::liveSourceSession() {
    return appContext().liveSourceSession.load();
}

bool AppNetEventPorts::postToMain(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return plat::postMessage(appContext().mainWnd.load(), msg, wParam, lParam);
}

// Nothing is done when no settings window is recorded, since a zero id means none is open;
// otherwise the close is posted to its queue, not handled before this returns.
void AppNetEventPorts::closeSettingsWindow() {
    if (const plat::WindowId wnd = appContext().settingsWnd.load()) plat::postMessage(wnd, plat::WM_CLOSE, 0, 0);
}

// Read afresh from the settings on every call, as is the cursor setting below; nothing is cached
// in these ports.
int AppNetEventPorts::showCursorSetting() {
    return settings::readInt(settings::kShowCursor);
}

int AppNetEventPorts::cursorSetting() {
    return settings::readInt(settings::kCursor);
}

// The qualified name reaches the free function of the namespace rather than this override, which
// would otherwise call itself.
void AppNetEventPorts::setSystemCursor(int index) {
    castora3::setSystemCursor(index);
}

}  // namespace castora3
