// CImageStatic: a static control that shows one picture centred on white,
// scaled down with its proportions kept when it is larger than the control.
// The About page shows the product's picture with it.
#pragma once

#include <memory>
#include <string>

#include <QImage>
#include <QWidget>

class QPainter;

namespace castora3 {

class CImageStatic : public QWidget {
public:
    explicit CImageStatic(QWidget* parent = nullptr);
    ~CImageStatic() override;

    // Loads the picture in place of the one held and repaints; false (with
    // a log line) when it does not load, and then no picture is held.
    bool setImage(const std::wstring& path);
    bool hasImage() const { return image_ != nullptr; }
    // The control's picture at a given size, as it is painted.
    QImage render(int width, int height) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawItem(QPainter* dc, int width, int height) const;

    std::unique_ptr<QImage> image_;
};

}  // namespace castora3
