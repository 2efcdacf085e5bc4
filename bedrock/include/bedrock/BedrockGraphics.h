// Bedrock's drawing helpers, in Qt types: an off-screen canvas that windows
// paint into before copying it to the screen in one go, image saving and
// loading of the program's embedded pictures, rounded paths and colours.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <string>

namespace bedrock {

// Off-screen canvas. Built with a target (dc, w, h) it copies itself onto the
// target at (0, 0) when destroyed; built empty it is set up with create and
// copied with bitBlt.
class MemDC {
public:
    MemDC() = default;
    MemDC(QPainter* dc, int width, int height);
    ~MemDC();
    MemDC(const MemDC&) = delete;
    MemDC& operator=(const MemDC&) = delete;

    bool create(QPainter* dc, int width, int height);  // transparent canvas of that size
    QPainter* getDC();                                 // null before create
    void bitBlt(QPainter* dc, int x, int y);
    const QImage& image() const { return image_; }

private:
    QImage image_;
    std::unique_ptr<QPainter> painter_;
    QPainter* target_ = nullptr;  // set only by the copying constructor
};

// Format by the file's extension; false when it cannot be written.
bool saveBitmap(const QPixmap& bitmap, const std::string& path);
bool saveImage(const QImage& image, const std::string& path);

// A picture embedded under its type and number: the resource path is
// ":/<type>/<id>.<type>" with the type in lower case (":/png/134.png"), below
// ":/<module>/" when a module is named (a library's own pictures, "inkboard").
// Null (and a log line) when missing; the caller owns the image.
std::unique_ptr<QImage> loadImageFromRes(const std::string& module, int id,
                                         const std::string& type = "PNG");

// A rectangle with rounded corners of the given radius.
std::unique_ptr<QPainterPath> roundRect(const QRectF& rect, qreal radius);

// A colour reference of the settings (red in the low byte) as an opaque colour.
QColor rgb2color(std::uint32_t colorRef);

}  // namespace bedrock
