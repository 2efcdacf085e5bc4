// A windowless button of a pane: a rectangle the pane draws into its own
// picture and feeds with its mouse and timer messages. It shows a picture, an
// icon with a caption or a colour swatch, can be checkable, and reports a
// click to its host with WM_WIDGET_CLICK.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <memory>

#include "WidgetHost.h"

namespace inkboard {

class FakeButton {
public:
    enum Style { image = 1, iconWithCaption = 2, colorSwatch = 4 };

    FakeButton();
    virtual ~FakeButton();
    FakeButton(const FakeButton&) = delete;
    FakeButton& operator=(const FakeButton&) = delete;

    virtual void onMouseDown(int px, int py);
    virtual void onMouseUp(int px, int py);
    virtual void onMouseMove(int px, int py);
    virtual bool onTimer(unsigned timerId);
    virtual bool contains(int px, int py) const;
    virtual void draw(QPainter& g);
    virtual void setChecked(bool value);
    bool isChecked() const { return checkable && checked; }

    // The button owns this picture.
    void setImage(std::unique_ptr<QImage> picture);
    // The picture belongs to someone else (the library's stamp and texture
    // lists) and outlives the button.
    void setSharedImage(const QImage* picture);
    const QImage* picture() const { return image_; }
    bool sharedImage() const { return image_ && !owned_; }

    unsigned timerId() const { return timerId_; }
    void setRect(int left, int top, int w, int h) { x = left, y = top, width = w, height = h; }

    // In the host's client coordinates, or relative to the box for a button of a box.
    int x = 0, y = 0, width = 0, height = 0;
    WidgetHost* host = nullptr;
    bool visible = true;
    bool checkable = false;
    bool checked = false;
    bool pressed = false;
    int style = image;
    int padding = 8;                      // inset of the picture or icon
    std::uint32_t color = 0xFF000000;     // ARGB fill of a swatch
    bool enabled = true;
    QString caption;                      // drawn by the icon-with-caption style only

    static constexpr std::uint32_t kHighlight = 0xFEFFB3B3;

private:
    void drawPicture(QPainter& g);
    void drawIconWithCaption(QPainter& g);
    void drawSwatch(QPainter& g);
    const QImage& greyPicture();

    const QImage* image_ = nullptr;
    std::unique_ptr<QImage> owned_;
    QImage grey_;  // the picture turned grey, made at the first disabled draw
    const unsigned timerId_;
};

}  // namespace inkboard
