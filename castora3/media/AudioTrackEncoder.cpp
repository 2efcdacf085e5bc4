// AudioTrackEncoder: libswresample for the conversions, libavcodec's AAC
// encoder (which takes planar float) for the track.
#include "AudioTrackEncoder.h"

#include <algorithm>
#include <cstring>

#include "bedrock/Bedrock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace {

// One tick of the track's time base is one sample at 44100 Hz, so a pts is simply a count of
// samples.
const AVRational kTrackTimeBase{1, AudioTrackEncoder::kSampleRate};

// Builds a converter from interleaved 16-bit or float PCM, at any rate and channel count, to
// stereo at 44.1 kHz in the asked sample format. It returns null when setting up or initialising
// fails, and frees the half-made context first.
SwrContext* makeResampler(const PcmFormat& from, AVSampleFormat toFormat)
{
    AVChannelLayout in{};
    // The input layout is the default one for the channel count (1 gives mono, 6 gives 5.1), so
    // only the count in PcmFormat matters.
    av_channel_layout_default(&in, from.channels);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &out, toFormat, AudioTrackEncoder::kSampleRate, &in,
                                         from.isFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, from.sampleRate, 0,
                                         nullptr);
    // swr_alloc_set_opts2 keeps its own copy of the layouts, so the local one can be released at
    // once.
    av_channel_layout_uninit(&in);
    if (made < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return swr;
}

}  // namespace

AudioTrackEncoder::~AudioTrackEncoder()
{
    close();
}

bool AudioTrackEncoder::open(bool globalHeader)
{
    // Reopening starts from nothing: any earlier context, converters and buffered PCM are released
    // first.
    close();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context_) {
        bedrock::logout("AudioTrackEncoder: no AAC encoder");
        return false;
    }
    // The AAC encoder takes planar float only, so the buffered 16-bit interleaved samples go
    // through planar_ in encodeFrame.
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->bit_rate = kBitRate;
    context_->sample_rate = kSampleRate;
    context_->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    context_->time_base = kTrackTimeBase;
    // With this flag the codec's setup data goes into the context's extradata, which
    // copyParameters passes on, instead of into the stream.
    if (globalHeader)
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(opened, text, sizeof text);
        bedrock::logout("AudioTrackEncoder: the AAC encoder did not open: %s", text);
        close();
        return false;
    }
    // A default PcmFormat is 44.1 kHz 16-bit stereo, so planar_ changes only the sample layout,
    // never the rate or channel count.
    const PcmFormat stereo;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    planar_ = makeResampler(stereo, AV_SAMPLE_FMT_FLTP);
    if (!frame_ || !packet_ || !planar_) {
        bedrock::logout("AudioTrackEncoder: no frame or converter");
        close();
        return false;
    }
    // The format, rate and layout must be set before av_frame_get_buffer in encodeFrame can
    // allocate planes.
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = kSampleRate;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    audioBytes_ = 0;
    return true;
}

void AudioTrackEncoder::close()
{
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    swr_free(&resampler_);
    swr_free(&planar_);
    buffer_.clear();
    // clear alone would keep the capacity; shrink_to_fit gives back what a long gap or a slow
    // encoder made the buffer grow to.
    buffer_.shrink_to_fit();
    converted_.clear();
    converted_.shrink_to_fit();
    audioBytes_ = 0;
    peakBufferedBytes_ = 0;
}

bool AudioTrackEncoder::copyParameters(AVCodecParameters* out) const
{
    return context_ && out && avcodec_parameters_from_context(out, context_) >= 0;
}

EncoderTimeBase AudioTrackEncoder::timeBase() const
{
    return {kTrackTimeBase.num, kTrackTimeBase.den};
}

int AudioTrackEncoder::frameSamples() const
{
    // avcodec_open2 sets frame_size (1024 for AAC); 0 while closed, which encodeWholeFrames reads
    // as no fixed size.
    return context_ ? context_->frame_size : 0;
}

void AudioTrackEncoder::push(const void* data, std::size_t bytes, const PcmFormat& format,
                             const ScreenEncoder::PacketSink& onPacket)
{
    if (!isOpen() || !data || bytes == 0 || format.sampleRate <= 0 || format.channels <= 0)
        return;
    // PCM already in the track's format is copied straight in, cut to whole samples: 4098 bytes
    // keep 4096.
    if (format == PcmFormat{}) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        buffer_.insert(buffer_.end(), first, first + bytes - bytes % kBytesPerSample);
    } else if (!convertToStereo(data, bytes, format)) {
        return;
    }
    noteBuffered();
    encodeWholeFrames(onPacket);
}

void AudioTrackEncoder::pushSilence(std::int64_t microseconds, const ScreenEncoder::PacketSink& onPacket)
{
    if (!isOpen() || microseconds <= 0)
        return;
    // av_rescale rounds to the nearest sample: 20000 µs gives 882 samples.
    pushSilentSamples(av_rescale(microseconds, kSampleRate, 1000000), onPacket);
}

void AudioTrackEncoder::pushSilentSamples(std::int64_t samples, const ScreenEncoder::PacketSink& onPacket)
{
    // A frame at a time, so a long gap never sits in the buffer whole.
    const std::int64_t step = std::max(frameSamples(), 1024);
    // 5000 samples with a 1024 step go in as four chunks of 1024 and one of 904, and whole frames
    // are encoded after each chunk.
    while (samples > 0) {
        const std::int64_t now = std::min(samples, step);
        // Zero bytes are silence in 16-bit PCM.
        buffer_.insert(buffer_.end(), static_cast<std::size_t>(now) * kBytesPerSample, 0);
        noteBuffered();
        encodeWholeFrames(onPacket);
        samples -= now;
    }
}

void AudioTrackEncoder::noteBuffered()
{
    // Called after each addition and before encoding, so the peak includes the frames about to be
    // consumed.
    peakBufferedBytes_ = std::max(peakBufferedBytes_, buffer_.size());
}

std::int64_t AudioTrackEncoder::durationUs(std::size_t bytes, const PcmFormat& format)
{
    // A zero rate or channel count would divide by zero below, so such formats give 0.
    if (format.sampleRate <= 0 || format.frameBytes() <= 0)
        return 0;
    // Whole sample frames only: 1000 bytes of float stereo are 125 frames, which at 48000 Hz give
    // 2604 µs.
    return av_rescale(static_cast<std::int64_t>(bytes / static_cast<std::size_t>(format.frameBytes())), 1000000,
                      format.sampleRate);
}

bool AudioTrackEncoder::convertToStereo(const void* data, std::size_t bytes, const PcmFormat& format)
{
    // The converter holds state between calls, so it is kept while the format stays the same. A
    // change frees it, and whatever it still held is lost.
    if (!resampler_ || !(resamplerFormat_ == format)) {
        swr_free(&resampler_);
        resampler_ = makeResampler(format, AV_SAMPLE_FMT_S16);
        // The format is recorded even when making the converter fails; the null resampler_ makes
        // the next block try again.
        resamplerFormat_ = format;
        if (!resampler_) {
            bedrock::logout("AudioTrackEncoder: no converter from %d Hz, %d channels", format.sampleRate,
                            format.channels);
            return false;
        }
    }
    const int frames = static_cast<int>(bytes / static_cast<std::size_t>(format.frameBytes()));
    // This is an upper bound on the output for this input plus what the converter still holds: 480
    // frames at 48000 Hz give about 441 plus its delay.
    const int room = swr_get_out_samples(resampler_, frames);
    if (room <= 0)
        return true;
    const std::size_t at = buffer_.size();
    // Growing the buffer by the bound first lets swr_convert write straight in after the samples
    // already waiting.
    buffer_.resize(at + static_cast<std::size_t>(room) * kBytesPerSample);
    std::uint8_t* out[1] = {buffer_.data() + at};
    const std::uint8_t* in[1] = {static_cast<const std::uint8_t*>(data)};
    const int made = swr_convert(resampler_, out, room, in, frames);
    // The buffer is trimmed to what was actually made; on an error it goes back to its old size,
    // so no unwritten bytes stay.
    buffer_.resize(at + static_cast<std::size_t>(std::max(0, made)) * kBytesPerSample);
    return made >= 0;
}

void AudioTrackEncoder::encodeWholeFrames(const ScreenEncoder::PacketSink& onPacket)
{
    const int frameSize = frameSamples();
    // An encoder without a fixed frame size takes all that is buffered.
    const std::size_t frameBytes = static_cast<std::size_t>(frameSize > 0 ? frameSize : 0) * kBytesPerSample;
    // Frames are read from an offset and what they used is dropped once at
    // the end: erasing each frame from the front would move the rest of the
    // buffer every time.
    std::size_t used = 0;
    for (;;) {
        const std::size_t left = buffer_.size() - used;
        // With a fixed size each pass takes one frame (1024 × 4 = 4096 bytes); without one, the
        // first pass takes everything buffered, in whole samples.
        const std::size_t take = frameBytes > 0 ? frameBytes : left - left % kBytesPerSample;
        // A remainder short of a frame waits for the next push; in the no-fixed-size case the
        // second pass finds nothing left and stops.
        if (take == 0 || left < take)
            break;
        encodeFrame(buffer_.data() + used, static_cast<int>(take / kBytesPerSample), onPacket);
        used += take;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
}

bool AudioTrackEncoder::encodeFrame(const std::uint8_t* pcm, int samples, const ScreenEncoder::PacketSink& onPacket)
{
    // audioBytes_ advances before the pts is computed, so the first 1024-sample frame gets pts
    // 1024.
    audioBytes_ += static_cast<std::int64_t>(samples) * kBytesPerSample;
    frame_->nb_samples = samples;
    if (av_frame_get_buffer(frame_, 0) < 0)
        return false;
    const std::uint8_t* in[1] = {pcm};
    // The rate is the same in and out, so any count other than samples counts as failure and the
    // frame is not sent.
    const bool converted = swr_convert(planar_, frame_->data, samples, in, samples) == samples;
    // The END of this frame: the first frame is stamped one frame in.
    frame_->pts = av_rescale_q(audioBytes_ / kBytesPerSample, AVRational{1, kSampleRate}, context_->time_base);
    const bool sent = converted && avcodec_send_frame(context_, frame_) >= 0;
    // Unref drops the planes and resets the frame's fields; the next three lines restore what the
    // next av_frame_get_buffer needs.
    av_frame_unref(frame_);
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = kSampleRate;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    return sent && receivePackets(onPacket);
}

bool AudioTrackEncoder::drain(const ScreenEncoder::PacketSink& onPacket)
{
    if (!isOpen())
        return false;
    // Samples short of a frame are dropped, and the null frame makes the encoder flush its delayed
    // packets.
    buffer_.clear();
    const int sent = avcodec_send_frame(context_, nullptr);
    // AVERROR_EOF means the encoder was already flushed; the remaining packets are still
    // collected.
    if (sent < 0 && sent != AVERROR_EOF)
        return false;
    return receivePackets(onPacket);
}

bool AudioTrackEncoder::finishAt(std::int64_t endUs, const ScreenEncoder::PacketSink& onPacket)
{
    if (!isOpen())
        return false;
    // The encoder's own delay comes out as one more packet at the drain, so
    // the samples stop that much short of the end, at the nearest frame.
    const std::int64_t frame = std::max(frameSamples(), 1);
    // 1000000 µs is 44100 samples; with an initial_padding of 1024 that leaves 43076, and rounding
    // to the nearest frame gives 43008.
    const std::int64_t endSamples = av_rescale(endUs, kSampleRate, 1000000) - context_->initial_padding;
    const std::int64_t wanted = (endSamples + frame / 2) / frame * frame;
    // held counts samples encoded plus those buffered; a track already past wanted is not trimmed.
    const std::int64_t held = (audioBytes_ + static_cast<std::int64_t>(buffer_.size())) / kBytesPerSample;
    if (wanted > held)
        pushSilentSamples(wanted - held, onPacket);
    return drain(onPacket);
}

std::int64_t AudioTrackEncoder::positionUs() const
{
    // 88200 samples give 2000000 µs.
    const std::int64_t samples = (audioBytes_ + static_cast<std::int64_t>(buffer_.size())) / kBytesPerSample;
    return av_rescale(samples, 1000000, kSampleRate);
}

bool AudioTrackEncoder::receivePackets(const ScreenEncoder::PacketSink& onPacket)
{
    int result;
    // Each packet is unreffed after the sink sees it, so the sink must copy any data it keeps.
    while ((result = avcodec_receive_packet(context_, packet_)) >= 0) {
        if (packet_->size > 0)
            onPacket({packet_->data, packet_->size, (packet_->flags & AV_PKT_FLAG_KEY) != 0, packet_->pts,
                      packet_->dts, packet_->duration});
        av_packet_unref(packet_);
    }
    // EAGAIN (the encoder wants more input) and EOF (it is fully flushed) are normal ends; any
    // other code is a failure.
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}
