// ScreenEncoder: libx264 through libavcodec (send/receive API) and swscale.
#include "ScreenEncoder.h"
#include "ScreenCaptureService.h"

#include <algorithm>
#include <string>

#include "bedrock/Bedrock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

ScreenEncoder::~ScreenEncoder()
{
    close();
}

EncodedSize ScreenEncoder::encodedSize(int captureWidth, int captureHeight)
{
    const int width = std::clamp(captureWidth, 0, kMaxWidth);
    const int height = std::clamp(captureHeight, 0, kMaxHeight);
    return {width & ~1, height & ~1};
}

bool ScreenEncoder::open(const EncoderSettings& settings, int sourceWidth, int sourceHeight)
{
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
    context_->time_base = AVRational{1, settings.fps};
    context_->framerate = AVRational{settings.fps, 1};
    context_->bit_rate = settings.bitRate;
    context_->bit_rate_tolerance = settings.bitRateTolerance;
    context_->gop_size = settings.gopSize;
    context_->width = settings.width;
    context_->height = settings.height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->max_b_frames = 0;
    av_opt_set(context_, "flags", "low_delay", 0);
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
    scaler_ = sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGRA, settings.width, settings.height,
                             AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!picture_ || !packet_ || !scaler_ || av_frame_get_buffer(picture_, 0) < 0) {
        bedrock::logout("ScreenEncoder: no picture or scaler for %dx%d", settings.width, settings.height);
        close();
        return false;
    }
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    nextPts_ = 0;
    return true;
}

void ScreenEncoder::close()
{
    if (scaler_) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
    }
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    sourceWidth_ = sourceHeight_ = 0;
}

std::vector<std::uint8_t> ScreenEncoder::extradata() const
{
    if (!context_ || !context_->extradata || context_->extradata_size <= 0)
        return {};
    return {context_->extradata, context_->extradata + context_->extradata_size};
}

bool ScreenEncoder::scaleCurrentFrame(ScreenCaptureService& capture)
{
    const CaptureFrame& frame = capture.lockFrame();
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
    const std::uint8_t* const planes[1] = {bgra};
    const int strides[1] = {lineSize};
    return sws_scale(scaler_, planes, strides, 0, sourceHeight_, picture_->data, picture_->linesize) > 0;
}

bool ScreenEncoder::encode(const std::function<void(const EncodedPacket&)>& onPacket)
{
    if (!isOpen())
        return false;
    picture_->pts = nextPts_++;
    int result = avcodec_send_frame(context_, picture_);
    if (result < 0)
        return false;
    while ((result = avcodec_receive_packet(context_, packet_)) >= 0) {
        if (packet_->size > 0)
            onPacket({packet_->data, packet_->size, (packet_->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet_);
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}
