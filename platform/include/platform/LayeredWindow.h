// A window that shows a picture with per-pixel alpha: the overlays, the
// whiteboard's panes and the media player compose their whole content into an
// image and push it here, with one constant alpha over the whole picture.
// The window is frameless and translucent; with a compositor the desktop shows
// through, without one (a bare X server) it shows opaque. The last pushed
// picture stays readable, which is what tests look at.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include "platform/MessageWindow.h"

class QSinglePointEvent;

namespace plat {

class LayeredWindow : public MessageWindow {
    Q_OBJECT
public:
    // flags are added to Qt::FramelessWindowHint: Qt::WindowStaysOnTopHint for
    // a topmost overlay, Qt::Tool (with the owner as parent) for a tool window.
    explicit LayeredWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Shows image at topLeft (screen coordinates, the window taking the
    // image's size) with constant alpha 0..255 over its per-pixel alpha. The
    // image is kept as premultiplied ARGB32; an image in another format is
    // converted. Implicitly shared, so pushing a buffer the caller keeps
    // drawing into later costs no copy until it is written again.
    void pushImage(const QImage& image, QPoint topLeft, int constantAlpha = 255);
    // The same at the window's present position.
    void pushImage(const QImage& image, int constantAlpha = 255);

    const QImage& pushedImage() const { return pushed_; }
    int pushedAlpha() const { return alpha_; }

    // Pictures in the display's own pixels (the full-screen overlays, whose
    // pictures are in the phone's coordinates): on a scaled desktop the
    // window spans the picture's size divided by the desktop's scale and
    // shows it pixel for pixel, not magnified. Off by default: a picture's
    // pixel is one of the desktop's units, scaled as the desktop asks.
    void setDevicePixelPictures(bool on);
    // The window size that shows a picture of that many pixels.
    QSize windowSizeFor(QSize picture) const;
    // The picture's pixel under a mouse or wheel event being handled.
    QPoint picturePixelAt(const QSinglePointEvent& event) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qreal pictureScale() const;

    QImage pushed_;
    int alpha_ = 255;
    bool devicePixelPictures_ = false;
};

}  // namespace plat
