// CameraDlg: the PC camera window (see CameraDlg.h).
#include "ui/CameraDlg.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <SDL.h>

#include <algorithm>
#include <cwctype>
#include <regex>

#include "bedrock/Bedrock.h"
#include "net/Settings.h"
#include "platform/SdlRuntime.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

// Saves of the place are ignored this long after a toggle of full screen,
// since the toggle itself moves the window.
constexpr std::int64_t kToggleSettleMs = 500;
// How close to the border a press resizes instead of moving.
constexpr int kResizeBorder = 6;

QSize screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1920, 1080);
}

}  // namespace

CameraDlg::CameraDlg(std::unique_ptr<CaptureKit> kit)
    : plat::MessageWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      kit_(std::move(kit)),
      capture_(*kit_)
{
    setMinimumSize(kMinWidth, kMinHeight);
    setMouseTracking(true);  // the cursor shows where a press resizes
    setAttribute(Qt::WA_NativeWindow);
    winId();
}

CameraDlg::~CameraDlg()
{
    stopCapture();
    destroySdl();
    if (glLoaded_) {
        std::lock_guard<std::mutex> guard(plat::sdlLock());
        SDL_GL_UnloadLibrary();
    }
}

void CameraDlg::createSdl()
{
    // SDL's video starts with the first camera shown, not with the program.
    if (!sdl_) {
        sdl_ = std::make_unique<plat::SdlSubsystem>(SDL_INIT_VIDEO);
        if (!sdl_->ok())
            bedrock::logout("camera window: no SDL video (%s), the window stays blank", sdl_->error().c_str());
        // Held while the window lives: a resize sets SDL up again, and the
        // GL driver would otherwise be unloaded and loaded each time.
        std::lock_guard<std::mutex> guard(plat::sdlLock());
        glLoaded_ = sdl_->ok() && SDL_GL_LoadLibrary(nullptr) == 0;
    }
    if (!sdl_->ok())
        return;
    std::lock_guard<std::mutex> guard(plat::sdlLock());
    sdlWindow_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(winId())));
    if (!sdlWindow_) {
        bedrock::logout("camera window: SDL cannot use the window: %s", SDL_GetError());
        return;
    }
    renderer_ = SDL_CreateRenderer(sdlWindow_, 0, SDL_RENDERER_ACCELERATED);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        bedrock::logout("camera window: no SDL renderer: %s", SDL_GetError());
        return;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && surfaceSize_.isEmpty())
        bedrock::logout("camera window: SDL renderer %s", info.name);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow_, &w, &h);
    surfaceSize_ = QSize(w, h);
    // From now on SDL alone draws on the native window.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraDlg::destroySdl()
{
    std::lock_guard<std::mutex> guard(plat::sdlLock());
    if (texture_)
        SDL_DestroyTexture(texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    if (sdlWindow_)
        SDL_DestroyWindow(sdlWindow_);  // a window SDL did not make stays
    texture_ = nullptr;
    renderer_ = nullptr;
    sdlWindow_ = nullptr;
    textureSize_ = QSize();
}

QPaintEngine* CameraDlg::paintEngine() const
{
    return renderer_ ? nullptr : plat::MessageWindow::paintEngine();
}

bool CameraDlg::isVirtualCamera(const std::wstring& name)
{
    static const std::wregex pattern(L"virtual|screen|corel|v-cam|pgm");
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    if (!std::regex_search(lower, pattern))
        return false;
    bedrock::logout("virtual camera: %s", bedrock::wstr2str(name).c_str());
    return true;
}

QRect CameraDlg::rememberedRect(QSize screen, int width, int height, int x, int y)
{
    const int w = std::max(kMinWidth, std::min(width, screen.width()));
    const int h = std::max(kMinHeight, std::min(height, screen.height()));
    // Where the window does not fit, the corner wins.
    const int left = std::max(0, std::min(x, screen.width() - w));
    const int top = std::max(0, std::min(y, screen.height() - h));
    return QRect(left, top, w, h);
}

QRect CameraDlg::savedRect() const
{
    return rememberedRect(screenSize(), settings::readInt(settings::kCameraWidth),
                          settings::readInt(settings::kCameraHeight), settings::readInt(settings::kCameraX),
                          settings::readInt(settings::kCameraY));
}

void CameraDlg::placeTopmost(const QRect& rect)
{
    setGeometry(rect);
    raise();
}

void CameraDlg::show(bool on)
{
    if (on == QWidget::isVisible())
        return;
    if (!on) {
        QWidget::hide();
        return;
    }
    fullScreen_ = false;
    if (!sdl_)
        createSdl();
    placeTopmost(savedRect());
    QWidget::show();
    raise();
    activateWindow();
}

void CameraDlg::stopCapture()
{
    capture_.stop();
}

void CameraDlg::nextCamera()
{
    if (kit_->listDevices() == 0)
        return;  // no camera at all: nothing changes
    stopCapture();
    for (;;) {
        ++deviceIndex_;
        const int count = kit_->listDevices();
        if (deviceIndex_ >= count || deviceIndex_ >= CaptureKit::kMaxDevices)
            break;
        const std::wstring name = bedrock::str2wstr(kit_->deviceName(deviceIndex_));
        if (isVirtualCamera(name))
            continue;
        // A camera that does not open keeps the index, so the next request
        // tries the one after it.
        if (!kit_->setupDevice(deviceIndex_, kAskedWidth, kAskedHeight))
            return;
        show(true);
        const plat::WindowId window = id();
        capture_.start(deviceIndex_, [window] { plat::postMessage(window, WM_FRAME_READY, 0, 0); });
        return;
    }
    deviceIndex_ = -1;
    if (QWidget::isVisible())
        QWidget::hide();
}

std::intptr_t CameraDlg::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == WM_FRAME_READY) {
        // Posted by the capture thread; frames that arrive faster than they
        // are painted are merged into one paint.
        update();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

void CameraDlg::paintEvent(QPaintEvent*)
{
    if (!renderer_) {
        QPainter(this).fillRect(rect(), Qt::black);
        return;
    }
    render();
}

void CameraDlg::render()
{
    // SDL learns the window's size only when it sets the window up; after a
    // resize it is set up again.
    const QSize size = this->size() * devicePixelRatio();
    if (size != surfaceSize_) {
        destroySdl();
        createSdl();
        if (!renderer_)
            return;
    }
    capture_.withFrame([this](const std::uint8_t* bgra, int w, int h) {
        if (bgra && w > 0 && h > 0) {
            if (QSize(w, h) != textureSize_) {
                if (texture_)
                    SDL_DestroyTexture(texture_);
                // ARGB8888 is B, G, R, A in memory: the converted frame as it is.
                texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
                textureSize_ = texture_ ? QSize(w, h) : QSize();
            }
            if (texture_) {
                SDL_UpdateTexture(texture_, nullptr, bgra, w * 4);
                SDL_RenderClear(renderer_);
                SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
                return;
            }
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    });
    SDL_RenderPresent(renderer_);
}

void CameraDlg::resizeEvent(QResizeEvent* event)
{
    plat::MessageWindow::resizeEvent(event);
    if (deviceIndex_ < 0 || fullScreen_)
        return;
    const QRect outer = frameGeometry();
    settings::writeInt(settings::kCameraWidth, outer.width());
    settings::writeInt(settings::kCameraHeight, outer.height());
}

void CameraDlg::moveEvent(QMoveEvent* event)
{
    plat::MessageWindow::moveEvent(event);
    if (deviceIndex_ < 0 || fullScreen_ || bedrock::gettime() - lastToggle_ <= kToggleSettleMs)
        return;
    const QRect outer = frameGeometry();
    settings::writeInt(settings::kCameraX, outer.x());
    settings::writeInt(settings::kCameraY, outer.y());
}

Qt::Edges CameraDlg::edgesAt(QPoint point) const
{
    Qt::Edges edges;
    if (fullScreen_)
        return edges;
    if (point.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (point.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
    if (point.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (point.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

void CameraDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The whole picture drags the window; its border resizes it. A window
    // manager does it where there is one, this window otherwise.
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    QWindow* window = windowHandle();
    if (edges ? (window && window->startSystemResize(edges)) : (window && window->startSystemMove()))
        return;
    drag_ = edges ? Drag::Resize : Drag::Move;
    dragEdges_ = edges;
    pressGlobal_ = event->globalPosition().toPoint();
    pressGeometry_ = geometry();
}

void CameraDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_ == Drag::None) {
        const Qt::Edges edges = edgesAt(event->position().toPoint());
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(horizontal && vertical ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                  : horizontal          ? Qt::SizeHorCursor
                  : vertical            ? Qt::SizeVerCursor
                                        : Qt::ArrowCursor);
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    if (drag_ == Drag::Move) {
        move(pressGeometry_.topLeft() + delta);
        return;
    }
    QRect r = pressGeometry_;
    if (dragEdges_ & Qt::LeftEdge) r.setLeft(std::min(r.left() + delta.x(), r.right() - kMinWidth + 1));
    if (dragEdges_ & Qt::RightEdge) r.setRight(r.right() + delta.x());
    if (dragEdges_ & Qt::TopEdge) r.setTop(std::min(r.top() + delta.y(), r.bottom() - kMinHeight + 1));
    if (dragEdges_ & Qt::BottomEdge) r.setBottom(r.bottom() + delta.y());
    r.setSize(r.size().expandedTo(QSize(kMinWidth, kMinHeight)));
    setGeometry(r);
}

void CameraDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        drag_ = Drag::None;
}

void CameraDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    drag_ = Drag::None;
    lastToggle_ = bedrock::gettime();
    if (!fullScreen_) {
        fullScreen_ = true;
        placeTopmost(QRect(QPoint(0, 0), screenSize()));
    } else {
        placeTopmost(savedRect());
        fullScreen_ = false;
    }
    raise();
    activateWindow();
}

}  // namespace castora3
