// CameraFrameConverter: camera frames to BGRA (see CameraFrameConverter.h).
#include "media/CameraFrameConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace castora3 {

namespace {

// JPEG decoders give the full-range "J" formats, which the scaler wants as
// their plain counterparts with the range said separately.
struct RangeFormat {
    AVPixelFormat format;
    bool fullRange;
};

RangeFormat plainFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return {AV_PIX_FMT_YUV420P, true};
    case AV_PIX_FMT_YUVJ422P: return {AV_PIX_FMT_YUV422P, true};
    case AV_PIX_FMT_YUVJ444P: return {AV_PIX_FMT_YUV444P, true};
    case AV_PIX_FMT_YUVJ440P: return {AV_PIX_FMT_YUV440P, true};
    case AV_PIX_FMT_YUVJ411P: return {AV_PIX_FMT_YUV411P, true};
    default: return {format, false};
    }
}

}  // namespace

CameraFrameConverter::~CameraFrameConverter()
{
    sws_freeContext(scaler_);
}

bool CameraFrameConverter::convert(const CameraPicture& picture, std::uint8_t* bgra, int width, int height)
{
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0 || !bgra)
        return false;
    const RangeFormat source = plainFormat(static_cast<AVPixelFormat>(picture.format));
    // The scaler asserts on formats it does not know instead of failing.
    if (!av_pix_fmt_desc_get(source.format) || !sws_isSupportedInput(source.format))
        return false;
    scaler_ = sws_getCachedContext(scaler_, picture.width, picture.height, source.format, width, height,
                                   AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_)
        return false;
    if (source.fullRange) {
        int* inverse = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler_, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0 && srcRange != 1) {
            sws_setColorspaceDetails(scaler_, inverse, 1, table, dstRange, brightness, contrast, saturation);
        }
    }
    std::uint8_t* const planes[4] = {bgra, nullptr, nullptr, nullptr};
    const int strides[4] = {width * 4, 0, 0, 0};
    return sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height, planes, strides) == height;
}

}  // namespace castora3
