// CVideoStatic: SDL drawing into a native Qt child window (see CVideoStatic.h).
#include "CVideoStatic.h"

#include <algorithm>
#include <cstring>

#include <QGuiApplication>
#include <QPaintEvent>

#include <SDL.h>

#include "PlayerPacing.h"
#include "bedrock/Bedrock.h"
#include "platform/SdlRuntime.h"
#include "ui/WindowMessages.h"

// Being a MessageWindow lets other threads post WM_FRAME_READY to this control by its id.
CVideoStatic::CVideoStatic(QWidget* parent) : plat::MessageWindow(parent)
{
    // SDL draws straight into the native window; Qt neither paints nor
    // clears it, and the mouse goes through to the player.
    setAttribute(Qt::WA_NativeWindow);
    // Together with paintEngine returning null, this keeps Qt from painting over what SDL draws.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

CVideoStatic::~CVideoStatic()
{
    destroySdl();
}

void CVideoStatic::setFrame(int width, int height, const std::uint8_t* pixels, int length)
{
    // Short or empty pictures are ignored: 1920×1080 needs at least 8294400 bytes.
    if (!pixels || width <= 0 || height <= 0 || length < width * height * 4)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        width_ = width;
        height_ = height;
        // Only width × height × 4 bytes are kept even if length is larger. The copy is made under
        // lock_, so draw never sees a half-written picture.
        frame_.resize(static_cast<std::size_t>(width) * height * 4);
        std::memcpy(frame_.data(), pixels, frame_.size());
    }
    ++framesSet_;
    // One draw request at a time: a draw that is behind shows the newest picture once.
    if (!drawPending_.exchange(true) && !plat::postMessage(id(), castora3::WM_FRAME_READY, 0, 0))
        drawPending_ = false;
}

void CVideoStatic::clear()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        width_ = 0;
        height_ = 0;
        frame_.clear();
        frame_.shrink_to_fit();
    }
    // Posting instead of drawing here means the black is drawn on the next pass of the message
    // queue, the same way a new picture is.
    plat::postMessage(id(), castora3::WM_FRAME_READY, 0, 0);
}

std::intptr_t CVideoStatic::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == castora3::WM_FRAME_READY) {
        // Clearing the flag before the draw lets a picture set during it post a fresh request.
        drawPending_ = false;
        // A hidden control skips the draw; paintEvent draws it once it is shown.
        if (isVisible())
            draw();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

void CVideoStatic::paintEvent(QPaintEvent*)
{
    draw();
}

bool CVideoStatic::ensureRenderer()
{
    // Creation is tried only until it fails: after that, sdlUnavailable_ makes every draw return
    // at once without logging again.
    if (renderer_)
        return true;
    if (sdlUnavailable_)
        return false;
    // SDL can take over only an X11 window.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        bedrock::logout("CVideoStatic: pictures need the X11 display, not %s",
                        QGuiApplication::platformName().toUtf8().constData());
        sdlUnavailable_ = true;
        return false;
    }
    if (!video_) {
        video_ = std::make_unique<plat::SdlSubsystem>(SDL_INIT_VIDEO);
        if (!video_->ok()) {
            bedrock::logout("CVideoStatic: no SDL video (%s)", video_->error().c_str());
            video_.reset();
            sdlUnavailable_ = true;
            return false;
        }
    }
    // On X11, winId is the X window id, which SDL takes as the native handle.
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(winId())));
    if (!window_) {
        bedrock::logout("CVideoStatic: SDL cannot draw into the window (%s)", SDL_GetError());
        sdlUnavailable_ = true;
        return false;
    }
    // Hardware rendering is tried first, then software.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        bedrock::logout("CVideoStatic: no SDL renderer (%s)", SDL_GetError());
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        sdlUnavailable_ = true;
        return false;
    }
    return true;
}

void CVideoStatic::draw()
{
    if (!ensureRenderer())
        return;
    // SDL learns of the window's new size from its own events; the rest of
    // them concern nobody here.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // Clearing to black each time gives the bars around the fitted picture and the empty picture
    // after clear.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    std::unique_lock<std::mutex> guard(lock_);
    if (width_ <= 0 || height_ <= 0) {
        guard.unlock();
        if (texture_) {
            SDL_DestroyTexture(texture_);
            texture_ = nullptr;
        }
        SDL_RenderPresent(renderer_);
        return;
    }
    // The texture is remade only when the picture size changes; streaming access lets its pixels
    // be replaced on every draw.
    if (!texture_ || textureWidth_ != width_ || textureHeight_ != height_) {
        if (texture_)
            SDL_DestroyTexture(texture_);
        // On little-endian machines, ARGB8888 in memory is the B, G, R, A byte order of the
        // picture.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
        textureWidth_ = width_;
        textureHeight_ = height_;
    }
    if (!texture_) {
        bedrock::logout("CVideoStatic: no texture of %dx%d (%s)", width_, height_, SDL_GetError());
        return;
    }
    // The pitch is width × 4 because setFrame keeps the rows packed.
    SDL_UpdateTexture(texture_, nullptr, frame_.data(), width_ * 4);
    const int pictureWidth = width_;
    // The size is copied so the lock can be released before fitting and presenting, which do not
    // touch the picture.
    const int pictureHeight = height_;
    guard.unlock();

    int areaWidth = 0;
    int areaHeight = 0;
    // The output size follows resizes that SDL learned of from the events pumped above.
    SDL_GetRendererOutputSize(renderer_, &areaWidth, &areaHeight);
    const ShownRect shown = shownRect(areaWidth, areaHeight, pictureWidth, pictureHeight);
    const SDL_Rect target{shown.left, shown.top, shown.width, shown.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

void CVideoStatic::destroySdl()
{
    // The texture goes first, then the renderer it came from, then the window; video_ goes last,
    // after all of them.
    if (texture_)
        SDL_DestroyTexture(texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    if (window_)
        SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    video_.reset();
}
