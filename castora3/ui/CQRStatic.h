// CQRStatic: the control that shows the connection QR code. It encodes its
// text once and paints the modules as black and white squares, at the largest
// whole number of pixels per module that fits, centred.
#pragma once

#include <QImage>
#include <QWidget>

#include "ui/QrSymbol.h"

namespace castora3 {

class CQRStatic : public QWidget {
public:
    explicit CQRStatic(QWidget* parent = nullptr);

    // The first text that encodes stays for the control's life; later calls
    // change nothing. An empty text gives no code (a black box).
    void setText(const char* text);
    bool hasCode() const { return !symbol_.empty(); }
    // The control's picture at a given size, as paintEvent shows it.
    QImage render(int width, int height) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrSymbol symbol_;
};

}  // namespace castora3
