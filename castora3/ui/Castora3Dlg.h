// CCastora3Dlg: the program's hidden main dialog, the hub that other threads,
// a second start of the program, the tray and the whiteboard post their
// messages to. It owns the tool windows, binds the whiteboard library, shows
// the tray icon and watches that the peer server's address is still the PC's.
// The application only constructs it, runs it, reads its window id and ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/MessageWindow.h"
#include "ui/MessageHub.h"

class QMenu;
class QSystemTrayIcon;
class MediaPlayer;

namespace castora3 {

class BrushWnd;
class CameraDlg;
class MagniferWnd;
class PhotoWallWnd;
class SimplePhotoWnd;
class SpotlightWnd;
class WelcomeWnd;

class CCastora3Dlg : public plat::MessageWindow {
    Q_OBJECT
public:
    CCastora3Dlg();
    ~CCastora3Dlg() override;

    // Runs the dialog's loop, never shown, until it is ended; returns its result.
    int run();
    plat::WindowId windowId() const { return id(); }

    void showSettings();

    // The running dialog (null before construction and after destruction).
    static CCastora3Dlg* instance();
    // Runs op on the running dialog's hub from any thread and returns true, or
    // returns false when no dialog runs. The dialog's end waits for calls in
    // progress, so op never meets a hub being torn down.
    static bool withHub(const std::function<void(MessageHub&)>& op);
    MessageHub& hub() { return *hub_; }
    WelcomeWnd* welcomeWindow() const { return welcome_.get(); }
    BrushWnd* brushWindow() const { return brush_.get(); }
    QMenu* trayMenu() const { return trayMenu_.get(); }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void onTimer(unsigned timerId) override;

private:
    void onInitDialog();
    void destroyWindow();
    HubServices hubServices();
    AddressWatchdog makeWatchdog();
    void createWelcome();
    void createOverlays();
    void createMagnifier();
    void createTray();
    void popupTrayMenu();

    std::unique_ptr<MessageHub> hub_;
    std::unique_ptr<MediaPlayer> player_;
    std::unique_ptr<BrushWnd> brush_;
    std::unique_ptr<SpotlightWnd> spotlight_;
    std::unique_ptr<SimplePhotoWnd> simplePhoto_;
    std::unique_ptr<WelcomeWnd> welcome_;
    std::unique_ptr<CameraDlg> camera_;
    std::unique_ptr<MagniferWnd> magnifier_;
    std::unique_ptr<PhotoWallWnd> photoWall_;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::uint64_t publishedHandle_ = 0;  // what SET/MAINWND holds for a second start
    static std::atomic<CCastora3Dlg*> instance_;
    // gateLock_ guards directCalls_ and the hand-over of instance_ to withHub
    // callers; it is a leaf lock, never held while op runs.
    static std::mutex gateLock_;
    static int directCalls_;
};

}  // namespace castora3
