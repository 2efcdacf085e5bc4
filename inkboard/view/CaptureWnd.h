// CaptureWnd: the full-screen window of a screen-region capture. It freezes
// one picture of the desktop, dims everything outside the frame the user
// draws, moves and resizes (MyTracker), and on a double-click inside the
// frame saves that region of the frozen picture as a PNG file and ends with
// IDOK. A double-click outside the frame takes the whole screen as the frame;
// Esc or closing ends it with IDCANCEL.
// The still, the frame and the saved region are in the screen's own pixels;
// on a scaled desktop the window shows the still at that size (covering the
// screen) and maps Qt's positions onto it.
#pragma once

#include <QImage>
#include <string>

#include "MyTracker.h"
#include "platform/MessageWindow.h"

namespace inkboard {

class BoardPrompts;

class CaptureWnd : public plat::MessageWindow {
public:
    // outputPath: where a confirmed region is written; prompts: for the
    // notice when it cannot be.
    CaptureWnd(std::string outputPath, BoardPrompts& prompts);

    // Freezes the desktop (one picture of the screen source) and runs
    // modally. IDCANCEL at once when there is no screen to take.
    int run();
    // Ends a running capture as a cancel (the board was hidden or cleared meanwhile).
    void cancel() { endDialog(plat::IDCANCEL); }

    const MyTracker& tracker() const { return tracker_; }
    const QImage& frozenDesktop() const { return desktop_; }
    // What the window shows now, in screen pixels.
    QImage composed() const;

    // The mouse in screen pixels; Qt's events come here, the double-click
    // standing for the second press.
    void onLButtonDown(int x, int y);
    void onMouseMove(int x, int y);
    void onLButtonUp(int x, int y);
    void onLButtonDblClk(int x, int y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool freezeDesktop();
    void dragFrame(int x, int y);
    void setCursorFor(int hitCode);
    QPoint screenPoint(const QMouseEvent* e) const;
    bool saveRegion();

    std::string outputPath_;
    BoardPrompts& prompts_;
    QImage desktop_;  // the frozen screen, released with the window
    qreal pixelRatio_ = 1.0;  // screen pixels per window pixel
    MyTracker tracker_;
    bool pressed_ = false;
    QPoint press_;
    int pressHit_ = -1;
    QRectF frameAtPress_;
};

}  // namespace inkboard
