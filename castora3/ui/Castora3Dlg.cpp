// CCastora3Dlg: message table of the main dialog.
#include "ui/Castora3Dlg.h"

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/Settings.h"
#include "platform/SingleInstance.h"
#include "ui/WindowMessages.h"

namespace castora3 {

CCastora3Dlg::CCastora3Dlg()
{
    // A tool window at (0, 0) without size: never seen, no taskbar entry.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setGeometry(0, 0, 0, 0);
    winId();  // the native window exists from the start, as a dialog's does
    onInitDialog();
}

CCastora3Dlg::~CCastora3Dlg()
{
    if (publishedHandle_ != 0) {
        plat::unpublishWindow(publishedHandle_);
    }
}

void CCastora3Dlg::onInitDialog()
{
    // Only parameter-free messages may come from another process.
    publishedHandle_ = plat::publishWindow(id(), {WM_SHOW_SETTINGS});
    if (publishedHandle_ == 0) {
        bedrock::logout("main dialog not reachable by a second start");
    }
    settings::writeInt(settings::kMainWnd, static_cast<int>(publishedHandle_));
}

int CCastora3Dlg::run() { return runModal(false); }

// The settings window arrives later; until then the request is only logged.
void CCastora3Dlg::showSettings() { bedrock::logout("showSettings"); }

std::intptr_t CCastora3Dlg::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (msg) {
    case WM_QUIT_APP:
        if (const plat::WindowId settingsWnd = appContext().settingsWnd.load()) {
            plat::postMessage(settingsWnd, plat::WM_CLOSE, 0, 0);
        }
        endDialog(0);
        return 0;
    case WM_SHOW_SETTINGS:
        showSettings();
        return 0;
    default:
        return plat::MessageWindow::onMessage(msg, wParam, lParam);
    }
}

}  // namespace castora3
