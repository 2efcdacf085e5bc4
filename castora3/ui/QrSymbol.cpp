// QrSymbol: one encoded QR code and its module geometry (see QrSymbol.h).
#include "QrSymbol.h"

#include <algorithm>

namespace castora3 {

void QrSymbol::Free::operator()(QRcode* code) const
{
    QRcode_free(code);
}

QrSymbol::QrSymbol() = default;

QrSymbol::~QrSymbol()
{
    code_.reset();
    // Older libqrencode kept tables between encodings; newer ones keep none and
    // mark the call deprecated, but it stays harmless.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    QRcode_clearCache();
#pragma GCC diagnostic pop
}

bool QrSymbol::encode(const std::string& text)
{
    code_.reset();
    if (text.empty())
        return false;
    code_.reset(QRcode_encodeString(text.c_str(), 1, QR_ECLEVEL_L, QR_MODE_8, 1));
    return code_ != nullptr;
}

bool QrSymbol::empty() const
{
    return !code_;
}

int QrSymbol::width() const
{
    return code_ ? code_->width : 0;
}

int QrSymbol::version() const
{
    return code_ ? code_->version : 0;
}

bool QrSymbol::isDark(int row, int column) const
{
    const int n = width();
    if (row < 0 || column < 0 || row >= n || column >= n)
        return false;
    return (code_->data[row * n + column] & 1) != 0;
}

QrSymbol::Layout QrSymbol::layout(int boxWidth, int boxHeight) const
{
    Layout out;
    const int n = width();
    if (n <= 0)
        return out;
    // Single precision on purpose: the module size is taken from the scaled
    // extent as the control has always computed it.
    const float scale = std::min(static_cast<float>(boxWidth) / n, static_cast<float>(boxHeight) / n);
    out.moduleSize = static_cast<int>(n * scale) / n;
    out.x0 = (boxWidth - n * out.moduleSize) / 2;
    out.y0 = (boxHeight - n * out.moduleSize) / 2;
    return out;
}

}  // namespace castora3
