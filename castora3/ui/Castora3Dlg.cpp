// CCastora3Dlg: the hidden main dialog (see Castora3Dlg.h).
#include "ui/Castora3Dlg.h"

#include <chrono>
#include <thread>

#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "media/CaptureKit.h"
#include "media/MediaPlayer.h"
#include "net/AppContext.h"
#include "net/ProductInfo.h"
#include "net/Settings.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"
#include "ui/BrushWnd.h"
#include "ui/CameraDlg.h"
#include "ui/DialogLinks.h"
#include "ui/MagniferWnd.h"
#include "ui/PainterApi.h"
#include "ui/PhotoWallWnd.h"
#include "ui/ResourcePictures.h"
#include "ui/SimplePhotoWnd.h"
#include "ui/SpotlightWnd.h"
#include "ui/WelcomeWnd.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

constexpr int kTipCapacity = 127;

struct TrayItem {
    int command;  // 0: separator
    const char* text;
    int picture;  // PNG resource, 0 none
};

// The tray menu as the resource holds it; Glossa translates it at each opening.
constexpr TrayItem kTrayItems[] = {
    {ID_MENU_ABOUT, "关于(&A)", 134},
    {ID_MENU_SETTINGS, "设置", 136},
    {ID_MENU_DISCONNECT, "断开连接", 0},
    {0, nullptr, 0},
    {ID_MENU_EXIT, "退出(&X)", 135},
};

}  // namespace

// Set only at the end of the constructor, after onInitDialog has attached every window to the hub,
// and cleared under gateLock_ as the destructor's first step, so withHub never reaches a hub that
// is half built or being dismantled.
std::atomic<CCastora3Dlg*> CCastora3Dlg::instance_{nullptr};
std::mutex CCastora3Dlg::gateLock_;
// The number of withHub ops running at this moment; the destructor waits for it to come back to
// zero.
int CCastora3Dlg::directCalls_ = 0;

CCastora3Dlg* CCastora3Dlg::instance()
{
    return instance_.load();
}

// The pointer is read and the counter raised under one lock. The destructor clears instance_ under
// the same lock, so a call either finds no dialog and returns false, or is counted and waited for.
// op itself runs outside the lock, so it may take long or call withHub again without blocking
// other callers.
bool CCastora3Dlg::withHub(const std::function<void(MessageHub&)>& op)
{
    CCastora3Dlg* dialog = nullptr;
    {
        std::lock_guard<std::mutex> guard(gateLock_);
        dialog = instance_.load();
        if (!dialog)
            return false;
        ++directCalls_;
    }
    op(*dialog->hub_);
    std::lock_guard<std::mutex> guard(gateLock_);
    --directCalls_;
    return true;
}

// hub_ must exist before onInitDialog runs, because each create step there hands its window to the
// hub.
CCastora3Dlg::CCastora3Dlg()
{
    // A tool window at (0, 0) without size: never seen, no taskbar entry.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setGeometry(0, 0, 0, 0);
    winId();  // the native window exists from the start, as a dialog's does
    hub_ = std::make_unique<MessageHub>(PainterApi::instance(), hubServices(), makeWatchdog());
    onInitDialog();
    // Published last, so callers of withHub see the dialog only once all its windows are attached.
    instance_ = this;
}

CCastora3Dlg::~CCastora3Dlg()
{
    {
        std::lock_guard<std::mutex> guard(gateLock_);
        // After this point no new withHub call can start; calls already counted are waited for
        // below.
        instance_ = nullptr;
    }
    // A direct call may itself wait for this thread (a window's show sent
    // across): keep serving while it finishes.
    plat::waitServingMessages([] {
        std::lock_guard<std::mutex> guard(gateLock_);
        return directCalls_ == 0;
    }, 5);
    destroyWindow();
    // A zero handle means publishing failed in onInitDialog, so there is nothing to withdraw.
    if (publishedHandle_ != 0)
        plat::unpublishWindow(publishedHandle_);
}

// The callbacks capturing this stay valid because the dialog owns hub_ and outlives it. The links
// to the server and other parts check that the link is set first, so a link replaced with an empty
// function turns the service into a no-op.
HubServices CCastora3Dlg::hubServices()
{
    HubServices s;
    s.report = [](const char* className, const Json::Value& inner) {
        if (dialogLinks().sendToAll)
            dialogLinks().sendToAll(className, inner);
    };
    s.setTimer = [this](unsigned id, int ms) { setTimer(id, ms); };
    s.killTimer = [this](unsigned id) { killTimer(id); };
    s.endDialog = [this](int result) { endDialog(result); };
    // Posting instead of calling defers the work to this dialog's own message loop, where it
    // arrives again through onMessage.
    s.postToSelf = [this](unsigned m, std::uintptr_t w, std::intptr_t l) { return plat::postMessage(id(), m, w, l); };
    s.simplePhoto = [] { return appContext().uiState.simplePhoto.load(); };
    s.remotePointer = [] {
        const RemotePointer::Value v = appContext().remotePointer.get();
        return RemotePen{v.x, v.y, v.down, v.up};
    };
    s.storeBrushSize = [](int size) { settings::writeInt(settings::kBrushSize, size); };
    // A zero window id means no settings window is open, and nothing is posted.
    s.closeSettingsWindow = [] {
        if (const plat::WindowId settingsWnd = appContext().settingsWnd.load())
            plat::postMessage(settingsWnd, plat::WM_CLOSE, 0, 0);
    };
    s.showSettings = [this] { showSettings(); };
    s.popupTrayMenu = [this] { popupTrayMenu(); };
    s.openAboutPage = [] {
        // When the product info has no "web" entry, the read string is empty and no page is
        // opened.
        const std::string web = readProductInfo("web");
        if (!web.empty())
            plat::openWithDesktop(web);
    };
    s.disconnectAll = [] {
        if (dialogLinks().disconnectAll)
            dialogLinks().disconnectAll();
    };
    s.requestSlideImages = [] {
        if (dialogLinks().requestSlideImages)
            dialogLinks().requestSlideImages();
    };
    s.screenPixels = [] { return plat::primaryScreenPixels(); };
    return s;
}

AddressWatchdog CCastora3Dlg::makeWatchdog()
{
    AddressWatchdog::Hooks hooks;
    hooks.localAddresses = AddressWatchdog::systemAddresses;
    // Gives 0 when the link is empty, the same value as when no address is known.
    hooks.boundAddress = [] { return dialogLinks().boundAddress ? dialogLinks().boundAddress() : 0u; };
    hooks.startWardenRun = [] { return dialogLinks().startWardenRun && dialogLinks().startWardenRun(); };
    return AddressWatchdog(hooks);
}

// The media player is attached first; painter.setOwner comes after the overlays, the single-photo
// view and the welcome window exist. The two timers are started near the end, and both arrive at
// the hub through onTimer.
void CCastora3Dlg::onInitDialog()
{
    setWindowIcon(QPixmap::fromImage(loadPngResource(128)));
    player_ = std::make_unique<MediaPlayer>();
    hub_->setMediaPlayer(player_.get());
    PainterApi& painter = PainterApi::instance();
    // The stored background is applied only when the library loads; on failure start-up goes on
    // with an unbound painter.
    if (painter.bind(plat::programDir() + "/libInkboard.so"))
        painter.setPainterBackground(static_cast<std::uint32_t>(settings::readInt(settings::kPainterBk)));
    createOverlays();
    simplePhoto_ = std::make_unique<SimplePhotoWnd>(id());
    hub_->setSimplePhoto(simplePhoto_.get());
    createWelcome();
    painter.setOwner(id());
    camera_ = std::make_unique<CameraDlg>(createV4l2CaptureKit());
    hub_->setCamera(camera_.get());
    createMagnifier();
    photoWall_ = std::make_unique<PhotoWallWnd>();
    hub_->setPhotoWall(photoWall_.get());
    createTray();
    // A value of 0 starts the auto-show timer after 200 ms; any other value skips it.
    if (settings::readInt(settings::kAutoHide) == 0)
        setTimer(TIMER_AUTO_SHOW, 200);
    setTimer(TIMER_BIND_WATCH, 10000);
    watchDisplayChanges();

    // Only parameter-free messages may come from another process.
    publishedHandle_ = plat::publishWindow(id(), {WM_SHOW_SETTINGS});
    if (publishedHandle_ == 0)
        bedrock::logout("main dialog not reachable by a second start");
    // A failed publish stores 0 here, so a second start finds no window to reach.
    settings::writeInt(settings::kMainWnd, static_cast<int>(publishedHandle_));
}

// The pen overlay and the spotlight, created hidden.
void CCastora3Dlg::createOverlays()
{
    brush_ = std::make_unique<BrushWnd>(OverlayEnv::standard());
    hub_->setBrush(brush_.get());
    spotlight_ = std::make_unique<SpotlightWnd>(OverlayEnv::standard());
    hub_->setSpotlight(spotlight_.get());
}

void CCastora3Dlg::createMagnifier()
{
    magnifier_ = std::make_unique<MagniferWnd>(OverlayEnv::standard());
    hub_->setMagnifier(magnifier_.get());
}

void CCastora3Dlg::createWelcome()
{
    WelcomeWnd::Context context;
    context.productTitle = [] { return appContext().productTitle; };
    context.dpiScale = [] { return appContext().dpiScale.load(); };
    context.srvName = [] { return appContext().srvName(); };
    context.boundAddress = [] { return dialogLinks().boundAddress ? dialogLinks().boundAddress() : 0u; };
    context.disconnectAll = [] {
        if (dialogLinks().disconnectAll)
            dialogLinks().disconnectAll();
    };
    context.showSettings = [this] { showSettings(); };
    context.programDir = plat::programDir();
    welcome_ = std::make_unique<WelcomeWnd>(std::move(context));
    hub_->setWelcome(welcome_.get());
}

void CCastora3Dlg::createTray()
{
    trayMenu_ = std::make_unique<QMenu>();
    // Items are added in table order; a zero command becomes a separator and adds no action.
    for (const TrayItem& item : kTrayItems) {
        if (item.command == 0) {
            trayMenu_->addSeparator();
            continue;
        }
        QAction* action = trayMenu_->addAction(QString::fromUtf8(item.text));
        if (item.picture)
            action->setIcon(QPixmap::fromImage(loadPngResource(item.picture)));
        // The command is copied into each lambda, so every action reports its own id to the hub.
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { hub_->onMenuCommand(command); });
    }

    tray_ = std::make_unique<QSystemTrayIcon>(QPixmap::fromImage(loadPngResource(128)));
    // Qt re-adds the icon when a tray appears or restarts, as the taskbar's
    // re-creation message does; without a tray nothing is shown and nothing fails.
    tray_->setToolTip(QString::fromStdString(appContext().productTitle).left(kTipCapacity));
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // For example, a double click posts kTrayLeftDoubleClick and a right click posts
        // kTrayRightDown; any other reason posts 0. Posting, rather than acting here, routes tray
        // clicks through onMessage and the hub as WM_TRAY_NOTIFY with kTrayIconId.
        const std::intptr_t mouse = reason == QSystemTrayIcon::Context      ? kTrayRightDown
                                    : reason == QSystemTrayIcon::DoubleClick ? kTrayLeftDoubleClick
                                    : reason == QSystemTrayIcon::Trigger     ? kTrayLeftDown
                                                                             : 0;
        plat::postMessage(id(), WM_TRAY_NOTIFY, kTrayIconId, mouse);
    });
    tray_->show();
}

void CCastora3Dlg::popupTrayMenu()
{
    activateWindow();
    // The language is applied at each opening, so a language changed while the program runs shows
    // up in the menu.
    glossa::setMenuLanguage(trayMenu_.get());
    trayMenu_->popup(QCursor::pos());
}

// The tray is hidden first so no more clicks arrive. After stopListening the thread sleeps 100 ms
// before going on. Media is stopped through the hub before the player is destroyed. Each window is
// detached from the hub before it is reset, so the hub never holds a pointer to a destroyed
// window.
void CCastora3Dlg::destroyWindow()
{
    if (tray_)
        tray_->hide();
    if (dialogLinks().stopListening) {
        dialogLinks().stopListening();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    hub_->handle(WM_MEDIA_STOP, 0, 0, nullptr);
    hub_->setMediaPlayer(nullptr);
    player_.reset();
    hub_->setBrush(nullptr);
    brush_.reset();
    hub_->setSpotlight(nullptr);
    spotlight_.reset();
    hub_->setSimplePhoto(nullptr);
    simplePhoto_.reset();
    hub_->setWelcome(nullptr);
    welcome_.reset();
    hub_->setCamera(nullptr);
    camera_.reset();
    hub_->setMagnifier(nullptr);
    magnifier_.reset();
    hub_->setPhotoWall(nullptr);
    photoWall_.reset();
    // The board is not closed first: unloading takes its window with it, and
    // no state report goes to the phones.
    PainterApi::instance().unbind();
    // The menu goes last; its actions' lambdas call hub_, which is still alive here.
    tray_.reset();
    trayMenu_.reset();
}

int CCastora3Dlg::run()
{
    return runModal(false);
}

// An open settings window gets WM_SHOW_SETTINGS instead of a second copy being opened. Otherwise
// the window runs modally, and settingsWnd is set back to 0 afterwards, so an ending that left the
// id stored cannot block the next opening.
void CCastora3Dlg::showSettings()
{
    if (const plat::WindowId open = appContext().settingsWnd.load()) {
        // The open window stays the only one; asked again, it comes forward.
        plat::sendMessage(open, WM_SHOW_SETTINGS, 0, 0);
        return;
    }
    if (!dialogLinks().runSettingsWindow)
        return;
    dialogLinks().runSettingsWindow();
    appContext().settingsWnd = 0;
}

// The hub sees every message first. Only messages it does not handle go to the base window.
std::intptr_t CCastora3Dlg::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::intptr_t result = 0;
    if (hub_->handle(msg, wParam, lParam, &result))
        return result;
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

void CCastora3Dlg::onTimer(unsigned timerId)
{
    hub_->onTimer(timerId);
}

}  // namespace castora3
