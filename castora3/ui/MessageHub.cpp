// MessageHub: the main dialog's table of window messages (see MessageHub.h).
#include "MessageHub.h"

#include "bedrock/Bedrock.h"
#include "net/MessageCatalogue.h"
#include "platform/Messages.h"
#include "ui/PainterApi.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

// Period of the media position timer. onMediaOpen and a resume in onMediaPause start it, and
// onTimer reports the position on each tick until playback stops.
constexpr int kPositionPeriodMs = 500;

// The signed 16-bit halves the dispatcher packs into one parameter.
int lowSigned(std::intptr_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
// Bits 16 to 31 read as a signed 16-bit number. For example, v = 0x0005FFFF gives highSigned 5 and
// lowSigned -1.
int highSigned(std::intptr_t v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }
// The unsigned halves, 0 to 65535, carry sizes. For example, 0x04380780 gives lowUnsigned 1920 and
// highUnsigned 1080.
int lowUnsigned(std::intptr_t v) { return static_cast<int>(v & 0xFFFF); }
int highUnsigned(std::intptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }

// A null view falls back to the do-nothing face, so every slot always holds a usable pointer and
// the handlers call load() without checking it.
template <typename T>
void install(std::atomic<T*>& slot, T* view, T* none)
{
    slot.store(view ? view : none);
}

}  // namespace

// The painter is held by reference and must outlive the hub.
MessageHub::MessageHub(PainterApi& painter, HubServices services, AddressWatchdog watchdog)
    : painter_(painter), services_(std::move(services)), watchdog_(std::move(watchdog))
{
}

// Each setter may be called again to replace or remove a window; receiving threads see the change
// through the atomic slot.
void MessageHub::setMediaPlayer(MediaPlayerView* v) { install(player_, v, &noPlayer_); }
void MessageHub::setBrush(BrushView* v) { install(brush_, v, &noBrush_); }
void MessageHub::setSpotlight(SpotlightView* v) { install(spotlight_, v, &noSpotlight_); }
void MessageHub::setSimplePhoto(SimplePhotoView* v) { install(simplePhoto_, v, &noSimplePhoto_); }
void MessageHub::setWelcome(WelcomeView* v) { install(welcome_, v, &noWelcome_); }
void MessageHub::setCamera(CameraView* v) { install(camera_, v, &noCamera_); }
void MessageHub::setMagnifier(MagnifierView* v) { install(magnifier_, v, &noMagnifier_); }
void MessageHub::setPhotoWall(PhotoWallView* v) { install(photoWall_, v, &noPhotoWall_); }

// The table is built once, on the first call. A message missing from it is not handled here, and
// handle reports that with false.
const std::map<unsigned, MessageHub::Handler>& MessageHub::handlers()
{
    static const std::map<unsigned, Handler> table = {
        {WM_QUIT_APP, &MessageHub::onQuitApp},
        {WM_TRAY_NOTIFY, &MessageHub::onTrayNotify},
        {WM_MEDIA_OPEN, &MessageHub::onMediaOpen},
        {WM_MEDIA_STOP, &MessageHub::onMediaStop},
        {WM_MEDIA_SEEK, &MessageHub::onMediaSeek},
        {WM_MEDIA_PAUSE, &MessageHub::onMediaPause},
        {WM_SHOW_PHOTO, &MessageHub::onShowPhoto},
        {WM_LIVE_VIEW_OPEN, &MessageHub::onLiveViewOpen},
        {WM_BRUSH_COMMAND, &MessageHub::onBrushCommand},
        {WM_SPOT_COMMAND, &MessageHub::onSpotCommand},
        {WM_MEDIA_OPEN_STREAM, &MessageHub::onMediaOpenStream},
        {WM_SHOW_SETTINGS, &MessageHub::onShowSettings},
        {WM_PEER_CONNECTION, &MessageHub::onPeerConnection},
        {WM_PC_CAMERA, &MessageHub::onPcCamera},
        {WM_GLASS_COMMAND, &MessageHub::onGlassCommand},
        {WM_BOARD_TEXT_REQUEST, &MessageHub::onBoardTextRequest},
        {WM_DRAWING_BOARD, &MessageHub::onDrawingBoard},
        {plat::WM_DISPLAYCHANGE, &MessageHub::onDisplayChange},
    };
    return table;
}

// The handler takes over any heap block carried by the message, so the caller must not free it.
// The result is always 0 for a handled message.
bool MessageHub::handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result)
{
    const auto it = handlers().find(msg);
    if (it == handlers().end())
        return false;
    (this->*(it->second))(wParam, lParam);
    if (result)
        *result = 0;
    return true;
}

// Wraps the state as {"state": n}. With no report service, nothing is sent.
void MessageHub::reportState(const char* className, int state)
{
    Json::Value inner(Json::objectValue);
    inner["state"] = state;
    if (services_.report)
        services_.report(className, inner);
}

// False when the service is empty, so the painter is the default board.
bool MessageHub::simplePhoto() const
{
    return services_.simplePhoto && services_.simplePhoto();
}

// The settings window is asked to close before the dialog ends. The Exit menu item and the address
// watchdog (through a posted WM_QUIT_APP) end up here too.
void MessageHub::onQuitApp(std::uintptr_t, std::intptr_t)
{
    if (services_.closeSettingsWindow)
        services_.closeSettingsWindow();
    if (services_.endDialog)
        services_.endDialog(0);
}

// The icon id is ignored. A left press or double click shows the welcome window and raises it, and
// a right press opens the tray menu.
void MessageHub::onTrayNotify(std::uintptr_t, std::intptr_t mouseMessage)
{
    if (mouseMessage == kTrayLeftDown || mouseMessage == kTrayLeftDoubleClick) {
        welcome_.load()->show(true);
        welcome_.load()->bringToFront();
    } else if (mouseMessage == kTrayRightDown && services_.popupTrayMenu) {
        services_.popupTrayMenu();
    }
}

// The path block in lParam is owned from here on. The player is stopped before the open, so a
// failed open or a null path leaves nothing playing and reports state -1. On success the painter
// is closed, state 1 is reported, then position 0, duration and the seek and pause flags, and the
// position timer starts.
void MessageHub::onMediaOpen(std::uintptr_t, std::intptr_t lParam)
{
    const auto path = takeParam<std::wstring>(static_cast<std::uintptr_t>(lParam));
    MediaPlayerView* player = player_.load();
    player->stop();
    if (!path || !player->openFile(*path)) {
        reportState(msg::MsgMediaPlayState, -1);
        return;
    }
    painter_.closePainter();
    reportState(msg::MsgMediaPlayState, 1);
    Json::Value info(Json::objectValue);
    info["position"] = Json::Int64(0);
    info["duration"] = Json::Int64(player->duration());
    info["canSeek"] = true;
    info["canPause"] = true;
    if (services_.report)
        services_.report(msg::MsgMediaPlayInfo, info);
    if (services_.setTimer)
        services_.setTimer(TIMER_MEDIA_POSITION, kPositionPeriodMs);
}

void MessageHub::onMediaStop(std::uintptr_t, std::intptr_t)
{
    player_.load()->stop();
}

// The position block comes in wParam. Anything outside [0, duration) is dropped: with a duration
// of 60000, a position of 60000 is not sought.
void MessageHub::onMediaSeek(std::uintptr_t wParam, std::intptr_t)
{
    const auto position = takeParam<std::int64_t>(wParam);
    if (!position)
        return;
    MediaPlayerView* player = player_.load();
    if (*position >= 0 && *position < player->duration())
        player->seek(*position);
}

// Reports 2 for paused and 3 for resumed. The position timer stops while paused and restarts on
// resume.
void MessageHub::onMediaPause(std::uintptr_t pause, std::intptr_t)
{
    player_.load()->setPaused(pause != 0);
    reportState(msg::MsgMediaPlayState, pause ? 2 : 3);
    if (pause) {
        if (services_.killTimer)
            services_.killTimer(TIMER_MEDIA_POSITION);
    } else if (services_.setTimer) {
        services_.setTimer(TIMER_MEDIA_POSITION, kPositionPeriodMs);
    }
}

// With a path, the setting decides whether the simple photo viewer opens it or the painter inserts
// it. A null path means close: either the painter is closed, or a visible simple photo is hidden
// and WM_DRAWING_BOARD 0, 0 is posted. That message falls into onDrawingBoard's last branch and
// reports board state 0.
void MessageHub::onShowPhoto(std::uintptr_t wParam, std::intptr_t)
{
    const auto path = takeParam<std::wstring>(wParam);
    SimplePhotoView* photo = simplePhoto_.load();
    if (path) {
        if (simplePhoto())
            photo->openImage(*path);
        else
            painter_.insertImage(*path);
        return;
    }
    if (!simplePhoto()) {
        painter_.closePainter();
    } else if (photo->isVisible()) {
        photo->hide();
        if (services_.postToSelf)
            services_.postToSelf(WM_DRAWING_BOARD, 0, 0);
    }
}

// Stops the current playback and takes down the painter, brush and spotlight before a live view or
// stream takes the screen.
void MessageHub::hideForPlayer()
{
    player_.load()->stop();
    painter_.closePainter();
    brush_.load()->show(false);
    spotlight_.load()->show(false);
}

// wParam packs the first two openLive arguments as unsigned halves, low then high. Format bit 0
// and bits 1 to 2 give the next two: format 5 gives 1 and 2. A failed open is only logged.
void MessageHub::onLiveViewOpen(std::uintptr_t size, std::intptr_t format)
{
    hideForPlayer();
    const auto s = static_cast<std::intptr_t>(size);
    if (!player_.load()->openLive(lowUnsigned(s), highUnsigned(s), int(format & 1), int((format >> 1) & 3)))
        bedrock::logout("open player failed");
}

// Command 1 hides the spotlight first, so the brush and spotlight are never shown together. Only
// command 5 treats argument as a heap block, which is freed when that case ends. Command 6 also
// stores the width, and unknown commands are ignored.
void MessageHub::onBrushCommand(std::uintptr_t command, std::intptr_t argument)
{
    BrushView* brush = brush_.load();
    switch (command) {
    case 0:
        brush->show(false);
        break;
    case 1:
        spotlight_.load()->show(false);
        brush->show(true);
        break;
    case 2:
        brush->setColor(argument);
        break;
    case 3:
        brush->clear();
        break;
    case 4: {
        const RemotePen pen = services_.remotePointer ? services_.remotePointer() : RemotePen{};
        brush->remotePen(pen.x, pen.y, pen.down, pen.up);
        break;
    }
    case 5: {
        const auto list = takeParam<BrushPointList>(static_cast<std::uintptr_t>(argument));
        if (list) {
            brush->erase(list->points, list->width);
            brush->present();
        }
        break;
    }
    case 6:
        brush->setPenWidth(static_cast<int>(argument));
        if (services_.storeBrushSize)
            services_.storeBrushSize(static_cast<int>(argument));
        break;
    default:
        break;
    }
}

// Command 1 hides the brush first. Command 5 packs two signed halves into argument and passes the
// high half to moveBy first.
void MessageHub::onSpotCommand(std::uintptr_t command, std::intptr_t argument)
{
    SpotlightView* spot = spotlight_.load();
    switch (command) {
    case 0:
        spot->show(false);
        break;
    case 1:
        brush_.load()->show(false);
        spot->show(true);
        break;
    case 2:
        spot->toggleZoom();
        break;
    case 3:
        spot->nextShape();
        break;
    case 4:
        spot->resize(argument != 0);
        break;
    case 5:
        spot->moveBy(highSigned(argument), lowSigned(argument));
        break;
    default:
        break;
    }
}

// The block is taken before the checks, so it is freed even when a nonzero wParam makes the
// message be ignored.
void MessageHub::onMediaOpenStream(std::uintptr_t wParam, std::intptr_t lParam)
{
    const auto info = takeParam<StreamFileInfo>(static_cast<std::uintptr_t>(lParam));
    if (wParam != 0 || !info)
        return;
    hideForPlayer();
    player_.load()->openStream(*info);
}

void MessageHub::onShowSettings(std::uintptr_t, std::intptr_t)
{
    // A short pause lets the second instance's own start-up settle first.
    if (services_.setTimer)
        services_.setTimer(TIMER_SHOW_SETTINGS, 300);
}

// A value of 1 means identified. The address is stored, slide images are requested, and four
// states are reported; the board counts as open if the painter is open or the simple photo is
// visible. Any other value clears the peer and closes the glass, the camera capture and window,
// and the photo wall.
void MessageHub::onPeerConnection(std::uintptr_t identified, std::intptr_t address)
{
    WelcomeView* welcome = welcome_.load();
    if (identified == 1) {
        welcome->setPeer(static_cast<std::uint32_t>(address));
        if (services_.requestSlideImages)
            services_.requestSlideImages();
        const bool board = painter_.isPainterOpened() || simplePhoto_.load()->isVisible();
        reportState(msg::MsgDrawingBoardState, board ? 1 : 0);
        reportState(msg::MsgBrushState, brush_.load()->isVisible() ? 1 : 0);
        reportState(msg::MsgSpotState, spotlight_.load()->isVisible() ? 1 : 0);
        reportState(msg::MsgGlassState, magnifier_.load()->isVisible() ? 1 : 0);
        return;
    }
    welcome->setPeer(0);
    magnifier_.load()->show(false);
    CameraView* camera = camera_.load();
    camera->stopCapture();
    if (camera->isVisible())
        camera->hide();
    photoWall_.load()->show(false);
}

void MessageHub::onPcCamera(std::uintptr_t, std::intptr_t)
{
    camera_.load()->nextCamera();
}

// Only a show hides the spotlight; a hide leaves it as it is.
void MessageHub::onGlassCommand(std::uintptr_t show, std::intptr_t)
{
    SpotlightView* spot = spotlight_.load();
    if (show && spot->isVisible())
        spot->show(false);
    magnifier_.load()->show(show != 0);
}

// Always answers with empty content.
void MessageHub::onBoardTextRequest(std::uintptr_t, std::intptr_t)
{
    Json::Value inner(Json::objectValue);
    inner["content"] = "";
    if (services_.report)
        services_.report(msg::MsgEditText, inner);
}

// Kind 1 with a nonzero value opens the board the setting picks. Kind 1 with 0 closes, and kind 2
// clears. Any other kind reports value as the board state; for example, kind 0 with value 0
// reports 0.
void MessageHub::onDrawingBoard(std::uintptr_t kind, std::intptr_t value)
{
    if (kind == 1 && value != 0) {
        simplePhoto() ? simplePhoto_.load()->showBoard() : painter_.openPainter();
    } else if (kind == 1 || kind == 2) {
        closeBoards(kind == 2);
    } else {
        reportState(msg::MsgDrawingBoardState, static_cast<int>(value));
    }
}

// The setting picks the board a request opens; a close or clear also takes
// down the other board when it is still up from before the setting changed,
// so none stays on the screen after the phone closed it or left.
void MessageHub::closeBoards(bool clear)
{
    // Example: with the setting off and the photo still visible, the photo is hidden and the
    // painter is also closed or cleared. With the setting on and the painter still open, both are
    // handled the same way.
    SimplePhotoView* photo = simplePhoto_.load();
    const bool onPhoto = simplePhoto();
    if (onPhoto || photo->isVisible())
        photo->hideBoard();
    if (!onPhoto || painter_.isPainterOpened())
        clear ? painter_.clearPainter() : painter_.closePainter();
}

void MessageHub::onDisplayChange(std::uintptr_t, std::intptr_t size)
{
    // The phones are told what they point in: on a scaled desktop more
    // pixels than the message's size counts.
    plat::ScreenSize screen{lowUnsigned(size), highUnsigned(size)};
    // The service's size wins only when both of its sides are positive. For example, a message of
    // 1536 x 864 gives way to 1920 x 1080 when that is what the service reports.
    if (services_.screenPixels) {
        const plat::ScreenSize pixels = services_.screenPixels();
        if (pixels.width > 0 && pixels.height > 0)
            screen = pixels;
    }
    Json::Value inner(Json::objectValue);
    inner["screenWidth"] = screen.width;
    inner["screenHeight"] = screen.height;
    if (services_.report)
        services_.report(msg::MsgConfigChanged, inner);
}

// The position timer kills itself once the player stops playing, so a finished file needs no
// separate stop. The auto-show and settings timers fire once: each is killed before it acts. The
// bind watch posts quit instead of calling onQuitApp directly.
void MessageHub::onTimer(unsigned id)
{
    switch (id) {
    case TIMER_MEDIA_POSITION: {
        MediaPlayerView* player = player_.load();
        if (!player->isPlaying()) {
            if (services_.killTimer)
                services_.killTimer(TIMER_MEDIA_POSITION);
            return;
        }
        Json::Value info(Json::objectValue);
        info["position"] = Json::Int64(player->position());
        if (services_.report)
            services_.report(msg::MsgMediaPlayInfo, info);
        return;
    }
    case TIMER_AUTO_SHOW:
    case TIMER_SHOW_SETTINGS:
        if (services_.killTimer)
            services_.killTimer(id);
        if (id == TIMER_AUTO_SHOW)
            welcome_.load()->show(true);
        else if (services_.showSettings)
            services_.showSettings();
        return;
    case TIMER_BIND_WATCH:
        if (watchdog_.addressGone() && services_.postToSelf)
            services_.postToSelf(WM_QUIT_APP, 0, 0);
        return;
    default:
        return;
    }
}

// Exit takes the same path as WM_QUIT_APP.
void MessageHub::onMenuCommand(int id)
{
    switch (id) {
    case ID_MENU_ABOUT:
        if (services_.openAboutPage)
            services_.openAboutPage();
        break;
    case ID_MENU_SETTINGS:
        if (services_.showSettings)
            services_.showSettings();
        break;
    case ID_MENU_DISCONNECT:
        if (services_.disconnectAll)
            services_.disconnectAll();
        break;
    case ID_MENU_EXIT:
        onQuitApp(0, 0);
        break;
    default:
        break;
    }
}

// False while the setting is off, even if the photo window is visible.
bool MessageHub::isSimplePhotoShown()
{
    return simplePhoto() && simplePhoto_.load()->isVisible();
}

// A hidden glass ignores zoom keys.
void MessageHub::zoomGlass(float delta)
{
    MagnifierView* glass = magnifier_.load();
    if (glass->isVisible())
        glass->zoomBy(delta);
}

// The photos and index are set first. A wall that is already shown is not shown again, so it only
// changes pictures.
void MessageHub::showPhotoWall(const std::vector<std::string>& urls, int index)
{
    PhotoWallView* wall = photoWall_.load();
    wall->setPhotos(urls, index);
    if (!wall->isVisible())
        wall->show(true);
}

void MessageHub::stepPhotoWall(bool forward)
{
    photoWall_.load()->step(forward);
}

void MessageHub::hidePhotoWall()
{
    photoWall_.load()->show(false);
}

void MessageHub::zoomSimplePhoto(bool zoomIn)
{
    simplePhoto_.load()->zoomStep(zoomIn);
}

// These forwarders run on receiving threads and go straight to the installed player, or to the
// do-nothing face when none is installed.
void MessageHub::signalSeekDone()
{
    player_.load()->signalSeekDone();
}

void MessageHub::pushStreamData(const std::uint8_t* data, std::size_t length)
{
    player_.load()->pushStreamData(data, length);
}

void MessageHub::pushLiveFrame(const std::uint8_t* data, std::size_t length)
{
    player_.load()->pushLiveFrame(data, length);
}

void MessageHub::announceLive()
{
    player_.load()->announceLive();
}

}  // namespace castora3
