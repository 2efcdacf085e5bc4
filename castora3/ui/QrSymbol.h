// QrSymbol: one encoded QR code and where its modules fall in a box of pixels.
// Kept free of any window code so the encoding and the geometry are tested
// headless; CQRStatic paints what it computes.
#pragma once

#include <memory>
#include <string>

#include <qrencode.h>

namespace castora3 {

class QrSymbol {
public:
    // Module size and origin for a box of width x height pixels: the largest
    // whole number of pixels per module for which the code fits both sides,
    // centred. A box smaller than the code gives module size 0.
    struct Layout {
        int moduleSize = 0;
        int x0 = 0;
        int y0 = 0;
    };

    QrSymbol();
    ~QrSymbol();
    QrSymbol(const QrSymbol&) = delete;
    QrSymbol& operator=(const QrSymbol&) = delete;

    // Smallest version from 1, level L, mixed segments, case kept. False (and
    // no code) for an empty text or one too long for any version.
    bool encode(const std::string& text);
    bool empty() const;
    int width() const;  // modules per side, 0 without a code
    int version() const;
    bool isDark(int row, int column) const;
    Layout layout(int boxWidth, int boxHeight) const;

private:
    struct Free {
        void operator()(QRcode* code) const;
    };
    std::unique_ptr<QRcode, Free> code_;
};

}  // namespace castora3
