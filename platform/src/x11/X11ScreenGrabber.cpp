// Screenshot of the primary screen: one XGetImage of the root window, which
// holds every top-level window as shown, turned into a JPEG by QImage.
// Qt before X11: the X headers define macros (Status, None) that break Qt's.
#include <QImage>

#include "platform/ScreenGrab.h"
#include "x11/X11Display.h"

#include <X11/Xutil.h>

#include <mutex>

namespace plat {
namespace {

// The channel of a pixel value under a visual's colour mask, as 0..255.
int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

QImage toQImage(XImage* img) {
    QImage out(img->width, img->height, QImage::Format_RGB32);
    const bool bgrx32 = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                        img->blue_mask == 0xFF && img->byte_order == LSBFirst;
    for (int y = 0; y < img->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (bgrx32) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(img->data + y * img->bytes_per_line);
            for (int x = 0; x < img->width; ++x) line[x] = 0xFF000000u | src[x];
            continue;
        }
        for (int x = 0; x < img->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            line[x] = qRgb(channel(p, img->red_mask), channel(p, img->green_mask), channel(p, img->blue_mask));
        }
    }
    return out;
}

class X11ScreenGrabber final : public ScreenGrabber {
public:
    explicit X11ScreenGrabber(x11::DisplayPtr dpy) : dpy_(std::move(dpy)) {}

    bool saveScreenJpeg(const std::string& path) override {
        QImage picture;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Display* d = dpy_.get();
            const x11::Rect r = x11::primaryRect(d);
            if (displayLost()) return false;  // no further call on the broken connection
            XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, static_cast<unsigned>(r.width),
                                    static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
            if (!img) return false;
            picture = toQImage(img);
            XDestroyImage(img);
        }
        return picture.save(QString::fromStdString(path), "JPG");
    }

private:
    std::mutex lock_;  // guards the display connection
    x11::DisplayPtr dpy_;
};

}  // namespace

std::shared_ptr<ScreenGrabber> systemScreenGrabber() {
    x11::DisplayPtr dpy = x11::openDisplay();
    if (!dpy) return nullptr;
    return std::make_shared<X11ScreenGrabber>(std::move(dpy));
}

}  // namespace plat
