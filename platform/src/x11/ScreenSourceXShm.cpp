// ScreenSourceXShm: the X11 screen grabber. It reads the root window through a
// shared-memory image (MIT-SHM), so a 1080p grab is one copy done by the
// server; without the extension it falls back to plain XGetImage reads.
// Once the display is lost no call reaches the connection again (see
// X11Display.h): reads fail, the mode check and the release make no round
// trip, and the connection is left open.
#include "platform/ScreenSource.h"
#include "x11/X11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <mutex>

namespace plat {
namespace {

// Xlib reports a failed XShmAttach (a server on another host, a refused
// segment) through the process-wide error handler, whose default ends the
// program. The attach is therefore tried under a handler of our own.
std::mutex gErrorTrapLock;
std::atomic<bool> gTrappedError{false};

int trapError(Display*, XErrorEvent*)
{
    gTrappedError = true;
    return 0;
}

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

class X11ScreenSource : public ScreenSource {
public:
    ~X11ScreenSource() override { release(); }

    bool open(std::string* error)
    {
        // Through the shared opener, whose error handler lets a grab that the
        // server refuses (a monitor unplugged mid-stream) fail instead of
        // ending the program.
        display_ = x11::openDisplay().release();
        if (!display_) {
            setError(error, "cannot open the X display");
            return false;
        }
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        // The root window spans every monitor; the stream shows the primary one.
        const x11::Rect primary = x11::primaryRect(display_);
        if (displayLost()) {
            setError(error, "the X display is lost");
            return false;
        }
        left_ = primary.x;
        top_ = primary.y;
        width_ = primary.width;
        height_ = primary.height;
        if (!openShared())
            return openPlain(error);
        return true;
    }

    int width() const override { return width_; }
    int height() const override { return height_; }
    const std::uint8_t* pixels() const override
    {
        return image_ ? reinterpret_cast<const std::uint8_t*>(image_->data) : nullptr;
    }
    int lineSize() const override { return image_ ? image_->bytes_per_line : 0; }

    bool capture() override
    {
        if (displayLost())
            return false;
        if (shared_)
            return XShmGetImage(display_, root_, image_, left_, top_, AllPlanes) != 0;
        XImage* got = XGetSubImage(display_, root_, left_, top_, width_, height_, AllPlanes, ZPixmap,
                                   image_, 0, 0);
        return got != nullptr;
    }

    // The image keeps the rectangle it was made for: after a shrink its reads
    // fail, after a growth they show only part of the new screen.
    bool matchesScreen() override
    {
        if (displayLost())
            return true;  // nothing to open in its place
        const x11::Rect now = x11::primaryRect(display_);
        return now.x == left_ && now.y == top_ && now.width == width_ && now.height == height_;
    }

    bool gone() const override { return displayLost(); }

private:
    bool openShared()
    {
        if (!XShmQueryExtension(display_) || displayLost())
            return false;
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 DefaultDepth(display_, screen), ZPixmap, nullptr, &shm_,
                                 width_, height_);
        if (!image_ || image_->bits_per_pixel != 32)
            return dropShared();
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height_,
                            IPC_CREAT | 0600);
        if (shm_.shmid < 0)
            return dropShared();
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            shm_.shmaddr = image_->data = nullptr;
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            return dropShared();
        }
        shm_.readOnly = False;
        if (!attachTrapped())
            return dropShared();
        shared_ = true;
        return true;
    }

    bool attachTrapped()
    {
        std::lock_guard<std::mutex> guard(gErrorTrapLock);
        gTrappedError = false;
        if (!displayLost()) {
            XSync(display_, False);
            auto previous = XSetErrorHandler(trapError);
            const Bool ok = displayLost() ? False : XShmAttach(display_, &shm_);
            if (ok && !displayLost())
                XSync(display_, False);
            XSetErrorHandler(previous);
            attached_ = ok && !gTrappedError && !displayLost();
        }
        // The segment goes away by itself once both sides have detached.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        return attached_;
    }

    bool dropShared()
    {
        releaseImage();
        return false;
    }

    bool openPlain(std::string* error)
    {
        if (displayLost()) {
            setError(error, "the X display is lost");
            return false;
        }
        image_ = XGetImage(display_, root_, left_, top_, width_, height_, AllPlanes, ZPixmap);
        if (!image_) {
            setError(error, "cannot read the root window");
            return false;
        }
        if (image_->bits_per_pixel != 32) {
            setError(error, "the display does not use 32-bit pixels");
            return false;
        }
        return true;
    }

    void releaseImage()
    {
        if (attached_ && !displayLost()) {
            XShmDetach(display_, &shm_);
            if (!displayLost())
                XSync(display_, False);
        }
        attached_ = false;
        if (shm_.shmaddr) {
            shmdt(shm_.shmaddr);
            shm_.shmaddr = nullptr;
            if (image_)
                image_->data = nullptr;
        }
        if (image_) {
            XDestroyImage(image_);
            image_ = nullptr;
        }
        shared_ = false;
    }

    void release()
    {
        if (!display_)
            return;
        releaseImage();
        if (!displayLost())
            XCloseDisplay(display_);
        display_ = nullptr;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    bool attached_ = false;
};

std::mutex gFactoryLock;
ScreenSourceFactory gFactory;

}  // namespace

std::unique_ptr<ScreenSource> openX11ScreenSource(std::string* error)
{
    auto source = std::make_unique<X11ScreenSource>();
    if (!source->open(error))
        return nullptr;
    return source;
}

void setScreenSourceFactory(ScreenSourceFactory factory)
{
    std::lock_guard<std::mutex> guard(gFactoryLock);
    gFactory = std::move(factory);
}

std::unique_ptr<ScreenSource> createScreenSource(std::string* error)
{
    ScreenSourceFactory factory;
    {
        std::lock_guard<std::mutex> guard(gFactoryLock);
        factory = gFactory;
    }
    return factory ? factory(error) : openX11ScreenSource(error);
}

}  // namespace plat
