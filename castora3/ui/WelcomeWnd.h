// WelcomeWnd: the small window through which the teacher connects a phone. It
// shows the connection QR code, the name the phones show for this PC and the
// connection state, from which the controlling phone is disconnected with one
// click. The blue title band drags it; three icon buttons lead to the settings,
// the help page and hiding the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QImage>
#include <QRectF>
#include <QWidget>

#include "ui/ToolWindows.h"

namespace castora3 {

class CQRStatic;
class MyButton;

class WelcomeWnd : public QWidget, public WelcomeView {
public:
    // What the window reads from the rest of the program at the moment of use.
    struct Context {
        std::function<std::string()> productTitle;
        std::function<float()> dpiScale;
        std::function<std::wstring()> srvName;
        std::function<std::uint32_t()> boundAddress;  // network order
        std::function<void()> disconnectAll;
        std::function<void()> showSettings;
        std::string programDir;
    };

    explicit WelcomeWnd(Context context);
    ~WelcomeWnd() override;

    // WelcomeView
    void show(bool on) override;
    void bringToFront() override;
    void setPeer(std::uint32_t addressNetworkOrder) override;

    bool helpShown() const;
    QRectF disconnectArea() const { return disconnectArea_; }
    CQRStatic* qrControl() const { return qr_; }

    static constexpr int kWidth = 440;
    static constexpr int kHeight = 557;
    static constexpr int kBandHeight = 62;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void initDialog();
    void styleButtons();
    void layOut(int cx);
    void paintStatus(class QPainter& p, const class QFont& small, int w, int h);
    QString tr8(const char* text) const;

    Context context_;
    bool initialised_ = false;
    QImage titleIcon_;
    QImage deviceIcon_;
    std::uint32_t peer_ = 0;
    QRectF disconnectArea_;
    bool helpExists_ = false;
    MyButton* menuButton_ = nullptr;
    MyButton* helpButton_ = nullptr;
    MyButton* closeButton_ = nullptr;
    CQRStatic* qr_ = nullptr;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace castora3
