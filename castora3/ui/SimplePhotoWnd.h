// SimplePhotoWnd: the single-photo view, a plain full-screen board showing one
// picture, used instead of the whiteboard when the single-photo setting is on.
// Received pictures open in it, the phone's board requests open and close it,
// the phone's zoom keys zoom it and the teacher drags the picture with the
// mouse. Like the whiteboard it reports each change of its visibility to the
// main dialog with WM_DRAWING_BOARD (0, state), which goes on to the phones.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <atomic>
#include <string>

#include "platform/MessageWindow.h"
#include "ui/ToolWindows.h"

namespace castora3 {

class SimplePhotoWnd : public plat::MessageWindow, public SimplePhotoView {
    Q_OBJECT
public:
    // The zoom moves in tenths from 0.2 to 4.0, counted exactly.
    static constexpr int kMinZoomTenths = 2;
    static constexpr int kMaxZoomTenths = 40;

    // owner: the main dialog, which the visibility reports go to.
    explicit SimplePhotoWnd(plat::WindowId owner);

    // SimplePhotoView. zoomStep and isVisible are safe from any thread, the
    // rest belongs to the user-interface thread.
    void openImage(const std::wstring& path) override;
    bool isVisible() override { return shown_.load(); }
    void hide() override;       // without a report: the caller sends its own
    void showBoard() override;  // reports when it shows
    void hideBoard() override;  // reports when it hides
    void zoomStep(bool zoomIn) override;

    // The largest size of the picture's shape within the screen.
    static QSize fitToScreen(QSize screen, QSize picture);
    // Where a picture of that fitted size is drawn in a client of that size.
    static QRect placePicture(QSize fitted, float zoom, QPoint offset, QSize client);

    // Tests.
    const QImage& picture() const { return picture_; }
    QSize fittedSize() const { return fitted_; }
    float zoom() const { return zoomTenths_.load() / 10.0f; }
    QPoint offset() const { return offset_; }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showFullScreen();
    bool hideWindow();
    void report(int state);
    void resetView();
    const QImage& scaledFor(const QSize& size);

    const plat::WindowId owner_;
    std::atomic<bool> shown_{false};
    // Written by a phone's receiving thread, read by the paint.
    std::atomic<int> zoomTenths_{10};
    // User-interface thread only.
    QImage picture_;
    QSize fitted_;
    QPoint offset_;
    bool dragging_ = false;
    QPoint pressPoint_;
    QPoint dragStart_;
    // The picture at the size last drawn: a drag repaints without rescaling.
    QImage scaled_;
};

}  // namespace castora3
