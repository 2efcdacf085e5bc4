// The base of every tool surface of the whiteboard outside the canvas (the
// toolbar and the pop-up panes): a frameless tool window of the board that
// draws itself completely into a kept picture and shows it with per-pixel
// alpha through the platform's layered window. A pane hides when it loses the
// focus and will not show again within 500 ms of hiding, so the second click
// on the tool that opened it closes it instead of reopening it.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <functional>

#include "PopupPane.h"
#include "WidgetHost.h"
#include "platform/LayeredWindow.h"

namespace inkboard {

using PaneClock = std::function<std::int64_t()>;  // milliseconds

class PaneWnd : public plat::LayeredWindow, public WidgetHost, public PopupPane {
    Q_OBJECT
public:
    static constexpr int kConstantAlpha = 254;
    static constexpr std::int64_t kReshowDelayMs = 500;

    // parent: the board; clock: bedrock::gettime unless a test gives its own.
    explicit PaneWnd(QWidget* parent = nullptr, PaneClock clock = {});
    ~PaneWnd() override;

    // Centred on x with its bottom edge on y (screen coordinates), then show(show).
    void popupAt(bool show, int x, int y) override;
    // true: show with the focus unless already shown or hidden 500 ms ago or
    // less; false: hide, recording the time.
    void show(bool show) override;
    using QWidget::show;
    bool isPaneVisible() const override { return isVisible(); }
    // Composes the pane and pushes the picture to the screen.
    void redraw();

    const QImage& composed() const { return *current_; }
    std::int64_t lastHidden() const { return lastHidden_; }

    void postWidgetMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void startWidgetTimer(unsigned timerId, int ms) override;
    void stopWidgetTimer(unsigned timerId) override;

protected:
    virtual void paintContent(QPainter& g, const QRect& client) = 0;
    // The pane's mouse in client coordinates; the press grabs the pointer
    // until the release.
    virtual void onLButtonDown(int x, int y) {}
    virtual void onLButtonUp(int x, int y) {}
    virtual void onMouseMove(int x, int y) {}
    // The window lost the activation; a pop-up pane hides.
    virtual void onFocusLost();

    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    std::int64_t now() const { return clock_(); }

private:
    PaneClock clock_;
    std::int64_t lastHidden_ = 0;
    bool hiddenOnce_ = false;
    // Two pictures taken in turn: the one last pushed stays with the window
    // while the next is drawn, so no redraw copies a whole picture.
    QImage pictures_[2];
    QImage* current_ = &pictures_[0];
};

}  // namespace inkboard
