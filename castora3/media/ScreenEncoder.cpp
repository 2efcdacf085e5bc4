// ScreenEncoder: libx264 through libavcodec (send/receive API); the colour
// conversion and any scaling through libyuv, which does the BGRA to YUV420P
// step in a fraction of swscale's time.
#include "ScreenEncoder.h"
#include "AvError.h"
#include "ScreenCaptureService.h"

#include <algorithm>
#include <string>

#include "bedrock/Bedrock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

namespace {

}  // namespace

ScreenEncoder::~ScreenEncoder()
{
    close();
}

// Each side is clamped on its own and then its lowest bit is cleared. For example, 2560x1440 gives
// 1920x1080, 1365x767 gives 1364x766, and a negative size gives 0.
EncodedSize ScreenEncoder::encodedSize(int captureWidth, int captureHeight)
{
    const int width = std::clamp(captureWidth, 0, kMaxWidth);
    const int height = std::clamp(captureHeight, 0, kMaxHeight);
    return {width & ~1, height & ~1};
}

bool ScreenEncoder::open(const EncoderSettings& settings, int sourceWidth, int sourceHeight)
{
    // Any earlier encoder is freed first, and every failure below calls close() again, so a false
    // return always leaves isOpen() false.
    close();
    if (settings.width <= 0 || settings.height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
        bedrock::logout("ScreenEncoder: nothing to encode (screen %dx%d, encoded %dx%d)", sourceWidth,
                        sourceHeight, settings.width, settings.height);
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        bedrock::logout("ScreenEncoder: no H.264 encoder");
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    if (!context_) {
        bedrock::logout("ScreenEncoder: no codec context");
        return false;
    }
    // The caller's time base is used only when both parts are positive. The recorder passes
    // 1/90000; settings without one and fps 10 give 1/10, one tick a frame.
    context_->time_base = settings.timeBase.num > 0 && settings.timeBase.den > 0
        ? AVRational{settings.timeBase.num, settings.timeBase.den}
        : AVRational{1, settings.fps};
    context_->framerate = AVRational{settings.fps, 1};
    context_->bit_rate = settings.bitRate;
    context_->bit_rate_tolerance = settings.bitRateTolerance;
    context_->gop_size = settings.gopSize;
    context_->width = settings.width;
    context_->height = settings.height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->max_b_frames = 0;
    av_opt_set(context_, "flags", "low_delay", 0);
    // After the option above, which replaces the whole flags word.
    if (settings.globalHeader)
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // These are options of libx264's own private context; they are set before avcodec_open2, which
    // applies them.
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    av_opt_set(context_->priv_data, "preset", "ultrafast", 0);

    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
        bedrock::logout("ScreenEncoder: the encoder did not open at %dx%d: %s", settings.width,
                        settings.height, avError(opened).c_str());
        close();
        return false;
    }
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (picture_) {
        picture_->format = AV_PIX_FMT_YUV420P;
        picture_->width = settings.width;
        picture_->height = settings.height;
    }
    // av_frame_get_buffer runs only when both allocations succeeded. It sizes the planes from the
    // format, width and height set just above.
    if (!picture_ || !packet_ || av_frame_get_buffer(picture_, 0) < 0) {
        bedrock::logout("ScreenEncoder: no picture for %dx%d", settings.width, settings.height);
        close();
        return false;
    }
    // scaled_ is filled only when the sizes differ, and scale() scales exactly when it is
    // non-empty. For example, a 2560x1440 source encoded at 1920x1080 takes 1920*1080*4 =
    // 8,294,400 bytes.
    if (sourceWidth != settings.width || sourceHeight != settings.height)
        scaled_.resize(static_cast<std::size_t>(settings.width) * settings.height * 4);
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    nextPts_ = 0;
    return true;
}

void ScreenEncoder::close()
{
    // Each free call accepts null and resets its pointer, so close() also works on a closed or
    // half-opened encoder. Afterwards isOpen() reads false.
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    scaled_.clear();
    scaled_.shrink_to_fit();
    sourceWidth_ = sourceHeight_ = 0;
}

std::vector<std::uint8_t> ScreenEncoder::extradata() const
{
    if (!context_ || !context_->extradata || context_->extradata_size <= 0)
        return {};
    // The bytes are copied out of the context, so the vector stays valid after close().
    return {context_->extradata, context_->extradata + context_->extradata_size};
}

bool ScreenEncoder::copyParameters(AVCodecParameters* out) const
{
    return context_ && out && avcodec_parameters_from_context(out, context_) >= 0;
}

EncoderTimeBase ScreenEncoder::timeBase() const
{
    if (!context_)
        return {};
    return {context_->time_base.num, context_->time_base.den};
}

bool ScreenEncoder::scaleCurrentFrame(ScreenCaptureService& capture)
{
    const CaptureFrame& frame = capture.lockFrame();
    // The size is compared with the source size open() recorded. A frame of any other size returns
    // false without being read, and the lock is released on both paths.
    const bool scaled = frame.width == sourceWidth_ && frame.height == sourceHeight_ &&
                        scale(frame.pixels.data(), frame.lineSize);
    capture.unlockFrame();
    return scaled;
}

bool ScreenEncoder::scale(const std::uint8_t* bgra, int lineSize)
{
    if (!isOpen() || !bgra)
        return false;
    // The encoder may still hold the previous picture's buffer.
    if (av_frame_make_writable(picture_) < 0)
        return false;
    // libyuv's ARGB is BGRA in memory order, as the screen gives it.
    const std::uint8_t* source = bgra;
    int sourceStride = lineSize;
    // The scaled copy is packed, with a stride of width*4 and no padding. It then becomes the
    // input of the colour conversion in place of the screen.
    if (!scaled_.empty()) {
        const int stride = picture_->width * 4;
        if (libyuv::ARGBScale(bgra, lineSize, sourceWidth_, sourceHeight_, scaled_.data(), stride, picture_->width,
                              picture_->height, libyuv::kFilterBilinear) != 0)
            return false;
        source = scaled_.data();
        sourceStride = stride;
    }
    // libyuv returns 0 on success. The Y, U and V planes are written straight into the encoder's
    // picture at its own line sizes.
    return libyuv::ARGBToI420(source, sourceStride, picture_->data[0], picture_->linesize[0], picture_->data[1],
                              picture_->linesize[1], picture_->data[2], picture_->linesize[2], picture_->width,
                              picture_->height) == 0;
}

bool ScreenEncoder::encode(const PacketSink& onPacket)
{
    return encode(nextPts_, onPacket);
}

bool ScreenEncoder::encode(std::int64_t pts, const PacketSink& onPacket)
{
    if (!isOpen())
        return false;
    picture_->pts = pts;
    // nextPts_ follows the last time given, so a later encode() without a time continues one tick
    // after it.
    nextPts_ = pts + 1;
    if (avcodec_send_frame(context_, picture_) < 0)
        return false;
    return receivePackets(onPacket);
}

bool ScreenEncoder::drain(const PacketSink& onPacket)
{
    if (!isOpen())
        return false;
    // A null frame starts the flush. AVERROR_EOF means a flush was already sent, and the remaining
    // packets are still collected.
    const int sent = avcodec_send_frame(context_, nullptr);
    if (sent < 0 && sent != AVERROR_EOF)
        return false;
    return receivePackets(onPacket);
}

bool ScreenEncoder::receivePackets(const PacketSink& onPacket)
{
    int result;
    // Each received packet is handed to onPacket and then unreferenced before the next one is
    // received. That is why its data is valid only during the callback.
    while ((result = avcodec_receive_packet(context_, packet_)) >= 0) {
        if (packet_->size > 0)
            onPacket({packet_->data, packet_->size, (packet_->flags & AV_PKT_FLAG_KEY) != 0, packet_->pts,
                      packet_->dts, packet_->duration});
        av_packet_unref(packet_);
    }
    // EAGAIN (the encoder wants more input) and EOF (fully drained) both end the loop normally.
    // Any other error is reported as false, after the packets already passed on.
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}
