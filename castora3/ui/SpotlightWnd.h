// SpotlightWnd: darkens the whole screen except a hole (a circle, a square or
// a full-width band) that the teacher's mouse or the phone moves and resizes.
// In zoom mode the hole shows, magnified twice, a still of the screen taken
// when the spotlight was shown. The cursor is hidden while it is shown, and
// its state goes to the phones on each change. It lives on the user-interface
// thread; only isVisible is read from other threads.
#pragma once

#include <atomic>
#include <cstdint>

#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "platform/LayeredWindow.h"
#include "ui/OverlayEnv.h"
#include "ui/ToolWindows.h"

namespace castora3 {

class SpotlightWnd : public plat::LayeredWindow, public SpotlightView {
    Q_OBJECT
public:
    enum Shape { circle = 0, square = 1, band = 2 };

    static constexpr unsigned TIMER_KEEP_TOPMOST = 100;
    static constexpr int kKeepTopmostMs = 2500;
    static constexpr int kInitialRadius = 240;
    static constexpr int kRadiusStep = 20;
    static constexpr int kMinRadius = 100;
    static constexpr int kBorderWidth = 16;
    static constexpr QRgb kDark = 0xFA000000;    // black, 250 of 255: the screen nearly hidden
    static constexpr QRgb kVeil = 0x14FFFFFF;    // white, 20 of 255: the live screen shows through
    static constexpr QRgb kBorder = 0xFFFFFF00;  // opaque yellow

    explicit SpotlightWnd(OverlayEnv env);
    ~SpotlightWnd() override;

    // SpotlightView (toggleZoom, nextShape and resize do nothing while hidden)
    void show(bool on) override;
    bool isVisible() override { return visible_.load(); }
    void toggleZoom() override;
    void nextShape() override;
    void resize(bool bigger) override;
    void moveBy(int dx, int dy) override;
    void render();

    // The left button of the PC's own mouse, in the screen's real pixels.
    void leftButtonDown(QPoint at);
    void mouseMovedTo(QPoint at);
    void leftButtonUp(QPoint at);

    // The geometry, from the screen's size alone (integer arithmetic throughout).
    static int grownRadius(int radius, int screenHeight);
    static int shrunkRadius(int radius);
    // Where the hole is drawn: the centre held so the hole stays on the
    // screen (for the band only y); the stored centre does not change.
    static QPoint drawingCentre(QPoint centre, int radius, int shape, QSize screen);
    static QRect holeRect(QPoint drawn, int radius, int shape, bool zoom, QSize screen);
    // Zoom mode: the part of the still shown, and where it is drawn twice as large.
    static QRect zoomSource(QPoint centre, QPoint drawn, int radius, int shape, QSize screen);
    static QRect zoomTarget(QPoint drawn, int radius, int shape, QSize screen);
    static QPoint movedCentre(QPoint centre, int dx, int dy, QSize screen);

    int radius() const { return radius_; }
    int shape() const { return shape_; }
    bool zoom() const { return zoom_; }
    QPoint centre() const { return centre_; }

protected:
    void onTimer(unsigned timerId) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize currentScreen() const;
    QPainterPath holePath(QPoint drawn, QSize screen) const;
    void placeOnTop();
    void showSpotlight();
    void hideSpotlight();

    OverlayEnv env_;
    int radius_ = kInitialRadius;
    int shape_ = circle;
    bool zoom_ = false;
    QPoint centre_;
    bool dragging_ = false;
    QPoint pressPoint_;
    QSize shownScreen_;  // the screen's size at the last show
    QImage still_;       // the screen as it was at the last show; null when it could not be read
    std::uint64_t moveCalls_ = 0;
    bool cursorHidden_ = false;
    std::atomic<bool> visible_{false};  // read by the hub on receiving threads
};

}  // namespace castora3
