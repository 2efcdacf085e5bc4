// CameraDlg: the PC camera window. It shows one of the PC's cameras in a
// small, movable, resizable, topmost window so that the class sees what the
// camera sees. Each request from the phone switches to the next real camera,
// skipping virtual ones; after the last one the window closes. The window
// remembers its size and place in the settings and fills the screen on a
// double click. Frames come from a capture kit on the window's own capture
// thread and are drawn with SDL on the window's native surface, which Qt
// leaves alone. No state goes to the phones.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "media/CameraCapture.h"
#include "media/CaptureKit.h"
#include "platform/MessageWindow.h"
#include "ui/ToolWindows.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace plat {
class SdlSubsystem;
}

namespace castora3 {

class CameraDlg : public plat::MessageWindow, public CameraView {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 200;
    static constexpr int kMinHeight = 150;
    static constexpr int kAskedWidth = 1920;
    static constexpr int kAskedHeight = 1080;

    explicit CameraDlg(std::unique_ptr<CaptureKit> kit);
    ~CameraDlg() override;  // stops the capture first

    // CameraView, user-interface thread.
    void nextCamera() override;
    void stopCapture() override;
    bool isVisible() override { return QWidget::isVisible(); }
    void hide() override { QWidget::hide(); }

    void show(bool on);

    // Names the phones should never be shown: screen grabbers, virtual and
    // broadcast devices. Logs "virtual camera: %s" for each one.
    static bool isVirtualCamera(const std::wstring& name);
    // The window's place from the saved size and corner on a screen: the size
    // held to [200, screen] on each side, the corner kept on the screen.
    static QRect rememberedRect(QSize screen, int width, int height, int x, int y);

    int deviceIndex() const { return deviceIndex_; }
    bool isFullScreen() const { return fullScreen_; }
    bool hasRenderer() const { return renderer_ != nullptr; }
    CameraCapture& capture() { return capture_; }

protected:
    QPaintEngine* paintEngine() const override;
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRect savedRect() const;
    void placeTopmost(const QRect& rect);
    void createSdl();
    void destroySdl();
    void render();
    Qt::Edges edgesAt(QPoint point) const;

    std::unique_ptr<CaptureKit> kit_;
    CameraCapture capture_;
    int deviceIndex_ = -1;
    bool fullScreen_ = false;
    std::int64_t lastToggle_ = 0;

    // SDL draws the frames; without its video the window stays blank.
    std::unique_ptr<plat::SdlSubsystem> sdl_;
    bool glLoaded_ = false;
    SDL_Window* sdlWindow_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    QSize textureSize_;
    QSize surfaceSize_;  // the window size SDL was set up for

    // Dragging and resizing by hand where no window manager does it.
    enum class Drag { None, Move, Resize };
    Drag drag_ = Drag::None;
    Qt::Edges dragEdges_;
    QPoint pressGlobal_;
    QRect pressGeometry_;
};

}  // namespace castora3
