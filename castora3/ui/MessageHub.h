// MessageHub: what the hidden main dialog does with the window messages that
// other threads, the shell and the whiteboard post to it. It turns each one into
// calls on the tool windows and into state reports to the phones. The dialog
// window (CCastora3Dlg) feeds it; all of it runs on the user-interface thread,
// apart from the few direct operations marked below.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/System.h"
#include "ui/AddressWatchdog.h"
#include "ui/ToolWindows.h"

namespace castora3 {

class PainterApi;

constexpr unsigned TIMER_MEDIA_POSITION = 100;
constexpr unsigned TIMER_AUTO_SHOW = 101;
constexpr unsigned TIMER_BIND_WATCH = 105;
// One-shot delay before a second start's settings request is shown.
constexpr unsigned TIMER_SHOW_SETTINGS = 106;

constexpr int ID_MENU_ABOUT = 32773;
constexpr int ID_MENU_EXIT = 32777;
constexpr int ID_MENU_DISCONNECT = 32778;
constexpr int ID_MENU_SETTINGS = 32779;

constexpr unsigned kTrayIconId = 128;
// Mouse messages the tray reports as WM_TRAY_NOTIFY's lParam.
constexpr std::intptr_t kTrayLeftDown = 0x0201;
constexpr std::intptr_t kTrayLeftDoubleClick = 0x0203;
constexpr std::intptr_t kTrayRightDown = 0x0204;

// The phone's pen pointer as the dispatcher stored it before its sent command 4.
struct RemotePen {
    int x = 0;
    int y = 0;
    bool down = false;
    bool up = false;
};

// What the hub needs from the dialog and the rest of the program. An empty
// function does nothing (and reads as false / 0).
struct HubServices {
    // Sends className with the inner object to every phone, no payload.
    std::function<void(const char* className, const Json::Value& inner)> report;
    std::function<void(unsigned id, int ms)> setTimer;
    std::function<void(unsigned id)> killTimer;
    std::function<void(int result)> endDialog;
    std::function<bool(unsigned msg, std::uintptr_t w, std::intptr_t l)> postToSelf;
    std::function<bool()> simplePhoto;  // SET/SIMPLEPHOTO as read at start
    std::function<RemotePen()> remotePointer;
    std::function<void(int size)> storeBrushSize;  // SET/BRUSH_SIZE
    std::function<void()> closeSettingsWindow;     // posts WM_CLOSE when it is open
    std::function<void()> showSettings;
    std::function<void()> popupTrayMenu;
    std::function<void()> openAboutPage;
    std::function<void()> disconnectAll;
    std::function<void()> requestSlideImages;  // SlideHand::requestImages on identification
    // The primary screen in real pixels, the phones' coordinates; 0 x 0 when
    // unknown. A display change's own size counts the desktop's units.
    std::function<plat::ScreenSize()> screenPixels;
};

class MessageHub {
public:
    MessageHub(PainterApi& painter, HubServices services, AddressWatchdog watchdog);

    // Installs a window behind its face; null restores the face that does nothing.
    void setMediaPlayer(MediaPlayerView* view);
    void setBrush(BrushView* view);
    void setSpotlight(SpotlightView* view);
    void setSimplePhoto(SimplePhotoView* view);
    void setWelcome(WelcomeView* view);
    void setCamera(CameraView* view);
    void setMagnifier(MagnifierView* view);
    void setPhotoWall(PhotoWallView* view);

    // One of the hub's messages: handled (heap blocks freed), result set; true.
    // Any other message: false, nothing touched.
    bool handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result);
    void onTimer(unsigned id);
    void onMenuCommand(int id);

    // Called directly by the dispatcher on a receiving thread.
    bool isSimplePhotoShown();
    void zoomGlass(float delta);
    void showPhotoWall(const std::vector<std::string>& urls, int index);
    void stepPhotoWall(bool forward);
    void hidePhotoWall();
    void zoomSimplePhoto(bool zoomIn);
    void signalSeekDone();
    void pushStreamData(const std::uint8_t* data, std::size_t length);
    void pushLiveFrame(const std::uint8_t* data, std::size_t length);
    void announceLive();

private:
    using Handler = void (MessageHub::*)(std::uintptr_t, std::intptr_t);

    void onQuitApp(std::uintptr_t, std::intptr_t);
    void onTrayNotify(std::uintptr_t iconId, std::intptr_t mouseMessage);
    void onMediaOpen(std::uintptr_t, std::intptr_t path);
    void onMediaStop(std::uintptr_t, std::intptr_t);
    void onMediaSeek(std::uintptr_t position, std::intptr_t);
    void onMediaPause(std::uintptr_t pause, std::intptr_t);
    void onShowPhoto(std::uintptr_t path, std::intptr_t);
    void onLiveViewOpen(std::uintptr_t size, std::intptr_t format);
    void onBrushCommand(std::uintptr_t command, std::intptr_t argument);
    void onSpotCommand(std::uintptr_t command, std::intptr_t argument);
    void onMediaOpenStream(std::uintptr_t, std::intptr_t info);
    void onShowSettings(std::uintptr_t, std::intptr_t);
    void onPeerConnection(std::uintptr_t identified, std::intptr_t address);
    void onPcCamera(std::uintptr_t, std::intptr_t);
    void onGlassCommand(std::uintptr_t show, std::intptr_t);
    void onBoardTextRequest(std::uintptr_t, std::intptr_t);
    void onDrawingBoard(std::uintptr_t kind, std::intptr_t value);
    void closeBoards(bool clear);
    void onDisplayChange(std::uintptr_t, std::intptr_t size);

    void reportState(const char* className, int state);
    void hideForPlayer();
    bool simplePhoto() const;

    static const std::map<unsigned, Handler>& handlers();

    PainterApi& painter_;
    HubServices services_;
    AddressWatchdog watchdog_;

    // The faces used until a window is installed. The installed pointers are
    // read by receiving threads too (the direct operations), hence atomic.
    MediaPlayerView noPlayer_;
    BrushView noBrush_;
    SpotlightView noSpotlight_;
    SimplePhotoView noSimplePhoto_;
    WelcomeView noWelcome_;
    CameraView noCamera_;
    MagnifierView noMagnifier_;
    PhotoWallView noPhotoWall_;

    std::atomic<MediaPlayerView*> player_{&noPlayer_};
    std::atomic<BrushView*> brush_{&noBrush_};
    std::atomic<SpotlightView*> spotlight_{&noSpotlight_};
    std::atomic<SimplePhotoView*> simplePhoto_{&noSimplePhoto_};
    std::atomic<WelcomeView*> welcome_{&noWelcome_};
    std::atomic<CameraView*> camera_{&noCamera_};
    std::atomic<MagnifierView*> magnifier_{&noMagnifier_};
    std::atomic<PhotoWallView*> photoWall_{&noPhotoWall_};
};

}  // namespace castora3
