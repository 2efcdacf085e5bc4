// MagniferWnd: the magnifier the phone calls the glass. A full-screen topmost
// window showing a still of the screen, taken when it is shown, magnified
// between two and four times; the teacher pans it by dragging, the phone zooms
// it with its zoom keys. The cursor is hidden while it is shown, and its state
// goes to the phones on each change. It lives on the user-interface thread;
// zoomBy and isVisible are called from phones' receiving threads.
#pragma once

#include <atomic>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "platform/MessageWindow.h"
#include "ui/OverlayEnv.h"
#include "ui/ToolWindows.h"

namespace castora3 {

class MagniferWnd : public plat::MessageWindow, public MagnifierView {
    Q_OBJECT
public:
    static constexpr float kMinZoom = 2.0f;
    static constexpr float kMaxZoom = 4.0f;

    explicit MagniferWnd(OverlayEnv env);
    ~MagniferWnd() override;

    // MagnifierView
    void show(bool on) override;
    bool isVisible() override { return visible_.load(); }
    // Any thread: the zoom is atomic and the repaint is posted to the window.
    void zoomBy(float delta) override;

    // The left button of the PC's own mouse, in the window's real pixels
    // (the picture's: the window covers the screen). The picture is the
    // screen's real pixels, and the window shows it without the desktop's scale.
    void leftButtonDown(QPoint at);
    void mouseMovedTo(QPoint at);
    void leftButtonUp();

    // The geometry: the zoom after a step; the part of the picture shown over
    // a client of that size; the view centre after a drag move, held so the
    // view never leaves the picture.
    static float zoomedBy(float zoom, float delta);
    static QRect sourceRect(QPoint viewCentre, float zoom, QSize client);
    static QPoint pannedCentre(QPoint viewCentre, QPoint press, QPoint pointer, float zoom, QSize window);

    float zoom() const { return zoom_.load(); }
    QPoint viewCentre() const { return viewCentre_; }
    const QImage& picture() const { return picture_; }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize currentScreen() const;
    // The window in the display's pixels.
    QSize pixelSize() const;
    void showGlass();
    void hideGlass();

    OverlayEnv env_;
    QImage picture_;  // the screen at the last show; null: nothing is painted
    std::atomic<float> zoom_{kMinZoom};  // written by receiving threads, read by the paint
    QPoint viewCentre_;
    bool dragging_ = false;
    QPoint pressPoint_;
    bool cursorHidden_ = false;
    std::atomic<bool> visible_{false};
};

}  // namespace castora3
