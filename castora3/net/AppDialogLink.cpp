// Reads and writes the application context and reaches the main dialog
// through the platform's window messages.
#include "net/AppDialogLink.h"

#include "net/AppContext.h"
#include "platform/Messages.h"
#include "ui/WindowMessages.h"

namespace castora3 {

UiFlags AppDialogLink::uiFlags() {
    const UiState& s = appContext().uiState;
    return {s.spotMode.load(), s.brushMode.load(), s.glassMode.load(), s.photoWallMode.load(), s.simplePhoto.load()};
}

void AppDialogLink::setPenDown(bool down) {
    appContext().uiState.penDown = down;
}

void AppDialogLink::sendRemotePointer(int x, int y, bool up, bool down) {
    appContext().remotePointer.set({x, y, up, down});
    plat::sendMessage(appContext().mainWnd.load(), WM_BRUSH_COMMAND, 4, 0);
}

bool AppDialogLink::post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return plat::postMessage(appContext().mainWnd.load(), msg, wParam, lParam);
}

}  // namespace castora3
