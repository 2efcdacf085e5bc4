// CameraFrameConverter: camera frames to BGRA (see CameraFrameConverter.h).
#include "media/CameraFrameConverter.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace castora3 {

namespace {

// More slices than this gain little on one 1080p frame.
constexpr int kMaxThreads = 4;

// JPEG decoders give the full-range "J" formats, which the scaler wants as
// their plain counterparts with the range said separately.
struct RangeFormat {
    AVPixelFormat format;
    bool fullRange;
};

// YUVJ420P, for example, becomes YUV420P with fullRange true; any other format passes through as
// limited range.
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

// With no count asked, half the cores, from 1 to 4: 12 cores give 4, and 1 core (or 0 when the
// count is unknown) gives 1.
int pickThreads(int asked)
{
    if (asked > 0)
        return asked;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores / 2, 1, kMaxThreads);
}

// The scaler only works on frames that own their buffers; these borrow the
// caller's memory for the length of one conversion.
void noRelease(void*, std::uint8_t*) {}

// The buffer's release callback does nothing, so libav never frees the caller's memory; flags 0
// leave it writable for the target.
bool borrow(AVFrame* frame, const std::uint8_t* data, std::size_t size)
{
    frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(data), size, &noRelease, nullptr, 0);
    return frame->buf[0] != nullptr;
}

}  // namespace

// av_frame_alloc can return null; convert checks source_ and target_ before any use.
CameraFrameConverter::CameraFrameConverter(int threads)
    : threads_(pickThreads(threads)), source_(av_frame_alloc()), target_(av_frame_alloc())
{
}

CameraFrameConverter::~CameraFrameConverter()
{
    sws_freeContext(scaler_);
    av_frame_free(&source_);
    av_frame_free(&target_);
}

// A scaler serves one shape (source size and format, target size) and is kept while frames keep
// it; any change rebuilds it.
bool CameraFrameConverter::prepare(const Shape& shape)
{
    if (scaler_ && shape == shape_)
        return true;
    sws_freeContext(scaler_);
    // Cleared before the rebuild, so a failed rebuild leaves no scaler of the old shape, and the
    // next call tries again.
    scaler_ = nullptr;
    const auto [srcW, srcH, srcFormat, dstW, dstH] = shape;
    const RangeFormat source = plainFormat(static_cast<AVPixelFormat>(srcFormat));
    // The scaler asserts on formats it does not know instead of failing.
    if (!av_pix_fmt_desc_get(source.format) || !sws_isSupportedInput(source.format))
        return false;
    SwsContext* scaler = sws_alloc_context();
    if (!scaler)
        return false;
    av_opt_set_int(scaler, "srcw", srcW, 0);
    av_opt_set_int(scaler, "srch", srcH, 0);
    av_opt_set_int(scaler, "src_format", source.format, 0);
    // The range goes in as an option because the plain format alone would be read as limited
    // range.
    av_opt_set_int(scaler, "src_range", source.fullRange ? 1 : 0, 0);
    av_opt_set_int(scaler, "dstw", dstW, 0);
    av_opt_set_int(scaler, "dsth", dstH, 0);
    av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGRA, 0);
    // The BGRA output uses the full 0 to 255 range.
    av_opt_set_int(scaler, "dst_range", 1, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_FAST_BILINEAR, 0);
    av_opt_set_int(scaler, "threads", threads_, 0);
    // A size or format the scaler rejects makes init fail, and the half-set context is freed.
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return false;
    }
    scaler_ = scaler;
    shape_ = shape;
    return true;
}

bool CameraFrameConverter::convert(const CameraPicture& picture, std::uint8_t* bgra, int width, int height)
{
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0 || !bgra || !source_ || !target_)
        return false;
    if (!prepare({picture.width, picture.height, picture.format, width, height}))
        return false;

    source_->width = picture.width;
    source_->height = picture.height;
    // The J format is mapped as in prepare, so the frame matches the scaler's configured source
    // format.
    source_->format = plainFormat(static_cast<AVPixelFormat>(picture.format)).format;
    for (int i = 0; i < 4; ++i) {
        source_->data[i] = const_cast<std::uint8_t*>(picture.data[i]);
        source_->linesize[i] = picture.linesize[i];
    }
    target_->width = width;
    target_->height = height;
    target_->format = AV_PIX_FMT_BGRA;
    target_->data[0] = bgra;
    // Target rows are packed, width × 4 bytes each, matching the buffer the caller sized.
    target_->linesize[0] = width * 4;
    // Only plane 0 is wrapped: a linesize of 2560 and a height of 720 give 1843200 bytes.
    const std::size_t sourceBytes = static_cast<std::size_t>(std::max(picture.linesize[0], 1)) * picture.height;
    bool done = borrow(source_, picture.data[0], sourceBytes) &&
                borrow(target_, bgra, static_cast<std::size_t>(width) * height * 4) &&
                sws_scale_frame(scaler_, target_, source_) >= 0;
    // The borrowed references are dropped after every call, so neither frame holds caller memory
    // past it; unreffing a buffer that borrow never made does nothing.
    av_buffer_unref(&source_->buf[0]);
    av_buffer_unref(&target_->buf[0]);
    return done;
}

}  // namespace castora3
