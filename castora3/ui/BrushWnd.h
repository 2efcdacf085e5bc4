// BrushWnd: the pen overlay, a full-screen topmost layer over the whole screen
// on which the teacher draws with the PC's mouse and the phone with its pen.
// The screen stays visible through a faint white veil; the phone also erases
// along a line, changes colour and width and clears the drawing; the close
// button in the top-right corner hides it. Every show and every hide is
// reported to the phones. It lives on the user-interface thread; only
// isVisible is read from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>

#include "platform/LayeredWindow.h"
#include "ui/OverlayEnv.h"
#include "ui/ToolWindows.h"

namespace castora3 {

struct BrushStroke {
    int index = 0;              // running stroke number, from 1
    std::vector<QPoint> points;  // screen pixels, in drawing order
    QRgb colour = 0xFFFF0000;   // straight ARGB, always opaque
    int width = 5;
};

class BrushWnd : public plat::LayeredWindow, public BrushView {
    Q_OBJECT
public:
    static constexpr unsigned TIMER_KEEP_TOPMOST = 100;
    static constexpr int kKeepTopmostMs = 2500;
    // Redraws driven by the phone's pen, at most one per this many ms.
    static constexpr int kRemotePresentMs = 60;
    static constexpr int kMinPenWidth = 1;
    static constexpr int kMaxPenWidth = 64;
    static constexpr int kClosePicture = 168;
    static constexpr QRgb kVeil = 0x14FFFFFF;  // white, 20 of 255: the screen shows through
    // The most a line (a stroke or an eraser line) is drawn with in one go:
    // this many points, and a length of this many times the screen's width
    // plus height. That is far more than a hand draws at once, while a phone
    // can send a million points, and stroking those at once takes the painter
    // minutes and gigabytes.
    static constexpr std::size_t kMaxLinePoints = 4096;
    static constexpr int kMaxLineScreens = 64;

    explicit BrushWnd(OverlayEnv env);
    ~BrushWnd() override;

    // BrushView
    void show(bool on) override;
    bool isVisible() override { return visible_.load(); }
    void setColor(std::intptr_t color) override;
    void clear() override;
    void remotePen(int x, int y, bool down, bool up) override;
    void erase(const std::vector<BrushPointList::Point>& points, int width) override;
    void present() override;
    void setPenWidth(int width) override;

    // The left button of the PC's own mouse (or the input the dispatcher
    // injects), in the screen's real pixels: the window covers the screen
    // from (0, 0), and its mouse events are mapped there from the desktop's units.
    void leftButtonDown(QPoint at);
    void mouseMovedTo(QPoint at);
    void leftButtonUp(QPoint at);

    // Where the close picture lies on a screen of that width.
    static QRect closeRectFor(int screenWidth, QSize picture);
    // The width a requested pen width draws with.
    static int penWidthFor(int requested);
    // The width an eraser line is drawn with; 0 erases nothing.
    static int eraserWidthFor(int requested, plat::ScreenSize screen);
    // How long a line may be on a screen of that size.
    static double maxLineLength(QSize screen);
    // How many of the line's leading points are drawn in one go.
    static std::size_t drawablePoints(const std::vector<QPoint>& line, QSize screen);

    QRect closeRect() const { return closeRect_; }
    QRgb colour() const { return current_.colour; }
    int penWidth() const { return current_.width; }
    const std::vector<BrushStroke>& strokes() const { return strokes_; }
    const BrushStroke& currentStroke() const { return current_; }

protected:
    void onTimer(unsigned timerId) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize screenSize() const;
    void followScreen();
    void renderStrokes(bool full);
    void drawClosePicture();
    void startStroke(QPoint at);
    void appendPoint(QPoint at);
    void finishStroke();
    void placeOnTop();
    void hideOverlay();
    bool penDown() const;

    OverlayEnv env_;
    BrushStroke current_;
    std::vector<BrushStroke> strokes_;
    int nextIndex_ = 1;
    bool drawing_ = false;
    double strokeLength_ = 0;  // of current_, in pixels
    QImage back_;     // everything finished: veil, strokes, erasures, close button
    QImage compose_;  // back plus the stroke in progress, as handed to the window
    QImage closePicture_;
    QImage closeShown_;  // the close picture at the desktop's scale
    QRect closeRect_;
    QPoint pressPoint_;
    std::int64_t lastRemotePresent_ = 0;
    std::atomic<bool> visible_{false};  // read by the hub on receiving threads
};

}  // namespace castora3
