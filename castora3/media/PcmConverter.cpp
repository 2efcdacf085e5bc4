// PcmConverter: libswresample to the sound output's format.
#include "PcmConverter.h"

#include "PcmPlayer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

PcmConverter::~PcmConverter()
{
    reset();
}

void PcmConverter::reset()
{
    // After a reset the `same` test in convert fails, so the next frame makes a new resampler.
    swr_free(&resampler_);
    av_channel_layout_uninit(&layout_);
    format_ = -1;
    rate_ = 0;
}

AVChannelLayout PcmConverter::layoutOf(const AVFrame& frame)
{
    AVChannelLayout layout{};
    // A frame that has a channel count but an unspecified or invalid layout gets the default
    // layout for that count. For example, two channels with no order become plain stereo.
    if (frame.ch_layout.nb_channels > 0 && frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
        av_channel_layout_check(&frame.ch_layout)) {
        av_channel_layout_copy(&layout, &frame.ch_layout);
    } else {
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    }
    return layout;
}

bool PcmConverter::makeResampler(const AVChannelLayout& layout, int format, int rate)
{
    // Resetting first means a failed attempt leaves no resampler behind, so the following frame
    // tries again.
    reset();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout from{};
    av_channel_layout_copy(&from, &layout);
    const int made = swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, PcmPlayer::kSampleRate, &from,
                                         static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&from);
    if (made < 0 ||
        swr_init(resampler_) < 0) {
        bedrock::logout("PcmConverter: no resampler from %d channels, format %d, %d Hz", layout.nb_channels, format,
                        rate);
        swr_free(&resampler_);
        return false;
    }
    // The layout, format and rate are recorded only after swr_init succeeds, so `same` matches
    // only a working resampler.
    av_channel_layout_copy(&layout_, &layout);
    format_ = format;
    rate_ = rate;
    return true;
}

bool PcmConverter::convert(const AVFrame& frame, bedrock::MyBuffer& out)
{
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0)
        return false;
    AVChannelLayout layout = layoutOf(frame);
    const bool same = resampler_ && format_ == frame.format && rate_ == frame.sample_rate &&
                      av_channel_layout_compare(&layout_, &layout) == 0;
    const bool ready = same || makeResampler(layout, frame.format, frame.sample_rate);
    av_channel_layout_uninit(&layout);
    if (!ready)
        return false;

    // The output room is the input samples rescaled to 44.1 kHz, plus 256 frames of slack for
    // samples the resampler holds back. For example, 1024 samples at 48 kHz give 940 + 256 = 1196
    // frames, which is 4784 bytes.
    const int room = static_cast<int>(static_cast<std::int64_t>(frame.nb_samples) * PcmPlayer::kSampleRate /
                                      frame.sample_rate) + 256;
    const std::size_t before = out.getLen();
    std::uint8_t* target = out.getBuffer(before + static_cast<std::size_t>(room) * PcmPlayer::kBytesPerFrame) + before;
    const int converted = swr_convert(resampler_, &target, room, const_cast<const std::uint8_t**>(frame.extended_data),
                                      frame.nb_samples);
    // On failure the length is never set, so out keeps only what it held before.
    if (converted < 0)
        return false;
    // Only the converted frames count, at 4 bytes each, so the unused room is dropped from the
    // length.
    out.setLen(before + static_cast<std::size_t>(converted) * PcmPlayer::kBytesPerFrame);
    return true;
}
