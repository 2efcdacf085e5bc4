// Media made inside the tests (see MediaFixtures.h).
#include "MediaFixtures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace fixtures {

namespace {

// The encoders' chatter would bury the tests' own output.
const int quietEncoders = (av_log_set_level(AV_LOG_ERROR), 0);

// One encoder with its frame and packet.
struct Encoder {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // The next timestamp in time_base units: a frame count for video, whose time base is 1/fps,
    // and a sample count for audio, whose time base is 1/sampleRate.
    std::int64_t nextPts = 0;

    // The av_*_free calls accept null pointers, so an encoder whose prepare or open failed partway
    // is also released.
    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }

    // Finds the encoder by name and returns false when the FFmpeg build lacks it. Otherwise it
    // allocates the context, the frame and the packet that every later call reuses.
    bool prepare(const char* name)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            return false;
        ctx = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        return ctx && frame && packet;
    }

    // With a time base of 1/fps, each pts step is one frame. gop_size = fps allows at most fps
    // frames between key frames, and having no B-frames means packets are never reordered.
    bool openVideo(const char* name, int width, int height, int fps, AVPixelFormat format, bool globalHeader)
    {
        if (!prepare(name))
            return false;
        ctx->width = width;
        ctx->height = height;
        ctx->time_base = AVRational{1, fps};
        ctx->framerate = AVRational{fps, 1};
        ctx->pix_fmt = format;
        ctx->gop_size = fps;
        ctx->max_b_frames = 0;
        ctx->bit_rate = 400000;
        // Containers that want codec headers out of band get them in extradata instead of in the
        // packets.
        if (globalHeader)
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Speed settings for the two live codecs: x264's ultrafast preset with zerolatency tuning,
        // and libvpx in realtime mode with no look-ahead frames.
        if (std::string(name) == "libx264") {
            av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
            av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        } else if (std::string(name) == "libvpx") {
            av_opt_set(ctx->priv_data, "deadline", "realtime", 0);
            av_opt_set_int(ctx->priv_data, "cpu-used", 8, 0);
            av_opt_set_int(ctx->priv_data, "lag-in-frames", 0, 0);
        }
        if (avcodec_open2(ctx, ctx->codec, nullptr) < 0)
            return false;
        frame->format = format;
        frame->width = width;
        frame->height = height;
        // Allocates picture buffers in the chosen format and size; paint writes into them.
        return av_frame_get_buffer(frame, 0) >= 0;
    }

    bool openAudio(const char* name, int sampleRate, int channels, bool globalHeader)
    {
        if (!prepare(name))
            return false;
        // Uses the codec's first listed sample format, or planar float when the codec lists none.
        ctx->sample_fmt = ctx->codec->sample_fmts ? ctx->codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        ctx->sample_rate = sampleRate;
        av_channel_layout_default(&ctx->ch_layout, channels);
        // Asks for 64 kbit/s per channel, so stereo gets 128000.
        ctx->bit_rate = 64000 * channels;
        ctx->time_base = AVRational{1, sampleRate};
        if (globalHeader)
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ctx, ctx->codec, nullptr) < 0)
            return false;
        frame->format = ctx->sample_fmt;
        frame->sample_rate = sampleRate;
        // Codecs with a fixed frame size report it in frame_size; 1024 is used when it is 0.
        frame->nb_samples = ctx->frame_size > 0 ? ctx->frame_size : 1024;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        return av_frame_get_buffer(frame, 0) >= 0;
    }

    // Encodes the frame (null: drains) and hands every packet to sink.
    void encode(AVFrame* input, const std::function<void(AVPacket*)>& sink)
    {
        // A refused frame, such as a second drain after the end of the stream, produces no
        // packets.
        if (avcodec_send_frame(ctx, input) < 0)
            return;
        while (avcodec_receive_packet(ctx, packet) == 0) {
            // Each packet is handed over and then unreferenced so the single packet object can be
            // reused. The sink must therefore copy whatever it keeps.
            sink(packet);
            av_packet_unref(packet);
        }
    }

    // Fills the frame with one colour given as 8-bit RGB. Full range uses the JPEG equations and
    // limited range the 16 to 235 scale. White gives Y 255 in full range and 16 + 0.859 * 255 ≈
    // 235 in limited range, with U and V at 128 either way.
    void paint(Rgb c, bool fullRange, bool noise = false)
    {
        av_frame_make_writable(frame);
        const double r = c.r, g = c.g, b = c.b;
        const double y = fullRange ? 0.299 * r + 0.587 * g + 0.114 * b : 16 + 0.257 * r + 0.504 * g + 0.098 * b;
        const double u = fullRange ? 128 - 0.168736 * r - 0.331264 * g + 0.5 * b : 128 - 0.148 * r - 0.291 * g + 0.439 * b;
        const double v = fullRange ? 128 + 0.5 * r - 0.418688 * g - 0.081312 * b : 128 + 0.439 * r - 0.368 * g - 0.071 * b;
        const std::uint8_t planes[3] = {static_cast<std::uint8_t>(std::lround(y)), static_cast<std::uint8_t>(std::lround(u)),
                                        static_cast<std::uint8_t>(std::lround(v))};
        for (int p = 0; p < 3; ++p) {
            // Chroma planes are half width and half height, rounded up, which matches the 4:2:0
            // formats this file opens.
            const int rows = p == 0 ? frame->height : (frame->height + 1) / 2;
            const int cols = p == 0 ? frame->width : (frame->width + 1) / 2;
            for (int row = 0; row < rows; ++row)
                std::fill_n(frame->data[p] + row * frame->linesize[p], cols, planes[p]);
        }
        if (noise) {
            // The noise is reproducible: a linear congruential generator seeded from the frame's
            // pts, so each frame differs but reruns match.
            std::uint32_t seed = static_cast<std::uint32_t>(nextPts) * 2654435761u + 1;
            for (int row = 0; row < frame->height; ++row) {
                for (int col = 0; col < frame->width; ++col) {
                    seed = seed * 1664525u + 1013904223u;
                    std::uint8_t& y = frame->data[0][row * frame->linesize[0] + col];
                    // The top 4 bits give 0 to 15, which becomes -8 to +7 and is clamped to a
                    // byte, so luma moves by at most 8.
                    y = static_cast<std::uint8_t>(std::clamp(y + static_cast<int>(seed >> 28) - 8, 0, 255));
                }
            }
        }
        frame->pts = nextPts++;
    }

    // Writes one frame of a sine wave at half full scale. The time of each sample comes from
    // nextPts + i over the sample rate, so the wave continues across frames without a phase jump.
    void tone(double toneHz)
    {
        av_frame_make_writable(frame);
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const bool planar = av_sample_fmt_is_planar(format);
        const int channels = frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
            const double t = static_cast<double>(nextPts + i) / frame->sample_rate;
            const double value = 0.5 * std::sin(2 * M_PI * toneHz * t);
            for (int ch = 0; ch < channels; ++ch) {
                const int plane = planar ? ch : 0;
                // Planar formats keep each channel in its own plane at index i, while packed
                // formats interleave the channels in plane 0 at i * channels + ch.
                const int index = planar ? i : i * channels + ch;
                switch (format) {
                case AV_SAMPLE_FMT_FLTP:
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(frame->data[plane])[index] = static_cast<float>(value);
                    break;
                case AV_SAMPLE_FMT_S16P:
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<std::int16_t*>(frame->data[plane])[index] = static_cast<std::int16_t>(value * 32767);
                    break;
                case AV_SAMPLE_FMT_S32P:
                case AV_SAMPLE_FMT_S32:
                    reinterpret_cast<std::int32_t*>(frame->data[plane])[index] =
                        static_cast<std::int32_t>(value * 2147483647.0);
                    break;
                // Sample formats other than these leave the samples as they were.
                default:
                    break;
                }
            }
        }
        frame->pts = nextPts;
        // The next frame starts nb_samples later, in sample units.
        nextPts += frame->nb_samples;
    }
};

// An output file with streams fed by encoders.
struct Muxer {
    AVFormatContext* ctx = nullptr;
    bool headerWritten = false;

    // Finishes the file on destruction. The trailer is written only after a successful header, and
    // the file is closed unless the format writes no file.
    ~Muxer()
    {
        if (ctx) {
            if (headerWritten)
                av_write_trailer(ctx);
            if (!(ctx->oformat->flags & AVFMT_NOFILE))
                avio_closep(&ctx->pb);
            avformat_free_context(ctx);
        }
    }

    bool create(const std::string& path, const char* format = nullptr)
    {
        // Without a format name, the muxer is chosen from the path's extension.
        return avformat_alloc_output_context2(&ctx, nullptr, format, path.c_str()) >= 0 && ctx;
    }
    // True when the container wants codec headers in extradata, which is how the callers open
    // their encoders.
    bool globalHeader() const { return ctx->oformat->flags & AVFMT_GLOBALHEADER; }

    AVStream* add(const Encoder& encoder)
    {
        AVStream* stream = avformat_new_stream(ctx, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.ctx) < 0)
            return nullptr;
        // Starts from the encoder's time base. avformat_write_header may change it, which is why
        // write rescales every packet.
        stream->time_base = encoder.ctx->time_base;
        return stream;
    }

    bool start(const std::string& path)
    {
        if (!(ctx->oformat->flags & AVFMT_NOFILE) && avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        // headerWritten also tells the destructor whether to write the trailer.
        headerWritten = avformat_write_header(ctx, nullptr) >= 0;
        return headerWritten;
    }

    void write(AVPacket* packet, const Encoder& encoder, AVStream* stream)
    {
        // Without a duration the last picture would be cut off by the file's edit list.
        if (packet->duration == 0 && encoder.ctx->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        // Converts pts, dts and duration from the encoder's time base into the stream's.
        av_packet_rescale_ts(packet, encoder.ctx->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Interleaving orders packets from all streams by time before they reach the file.
        av_interleaved_write_frame(ctx, packet);
    }
};

// Encodes count frames of one colour at 30 fps in YUV420P without a global header, then drains,
// and returns each packet's bytes in order. An encoder that cannot open gives an empty list.
std::vector<Bytes> encodeLive(const char* name, int width, int height, int count, Rgb colour)
{
    std::vector<Bytes> packets;
    Encoder video;
    if (!video.openVideo(name, width, height, 30, AV_PIX_FMT_YUV420P, false))
        return packets;
    const auto keep = [&](AVPacket* p) { packets.emplace_back(p->data, p->data + p->size); };
    for (int i = 0; i < count; ++i) {
        video.paint(colour, false);
        video.encode(video.frame, keep);
    }
    video.encode(nullptr, keep);
    return packets;
}

}  // namespace

// Uses a global header so that the codec configuration can be copied from extradata into config.
// Whole frames are encoded until nextPts reaches seconds * sampleRate, so the last frame may
// overshoot: 1 s at 44100 Hz with 1024-sample frames takes 44 frames, which is 45056 samples.
AacStream encodeAac(int sampleRate, int channels, double seconds, double toneHz)
{
    AacStream out;
    Encoder audio;
    if (!audio.openAudio("aac", sampleRate, channels, true))
        return out;
    out.config.assign(audio.ctx->extradata, audio.ctx->extradata + audio.ctx->extradata_size);
    const auto keep = [&](AVPacket* p) { out.frames.emplace_back(p->data, p->data + p->size); };
    const auto total = static_cast<std::int64_t>(seconds * sampleRate);
    while (audio.nextPts < total) {
        audio.tone(toneHz);
        audio.encode(audio.frame, keep);
    }
    audio.encode(nullptr, keep);
    return out;
}

// Writes video when fps > 0 and audio when sampleRate > 0, each encoder opened with the
// container's header flag. The Muxer's destructor writes the trailer on return, so the file is
// complete by the time the caller sees the result.
bool writeMediaFile(const std::string& path, const MediaSpec& spec)
{
    Muxer mux;
    if (!mux.create(path))
        return false;
    Encoder video, audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    if (spec.fps > 0) {
        if (!video.openVideo("libx264", spec.width, spec.height, spec.fps, AV_PIX_FMT_YUV420P, mux.globalHeader()) ||
            !(videoStream = mux.add(video)))
            return false;
    }
    if (spec.sampleRate > 0) {
        if (!audio.openAudio("aac", spec.sampleRate, spec.channels, mux.globalHeader()) || !(audioStream = mux.add(audio)))
            return false;
    }
    if (!mux.start(path))
        return false;
    // The frame count is rounded, so 1.5 s at 30 fps gives 45, while the sample target is
    // truncated.
    const int videoFrames = static_cast<int>(std::lround(spec.seconds * spec.fps));
    const auto audioSamples = static_cast<std::int64_t>(spec.seconds * spec.sampleRate);
    for (;;) {
        const bool moreVideo = videoStream && video.nextPts < videoFrames;
        const bool moreAudio = audioStream && audio.nextPts < audioSamples;
        if (!moreVideo && !moreAudio)
            break;
        // Each pass encodes the stream whose next timestamp is earlier, and video wins ties. 1e30
        // keeps a finished stream from being picked. At 30 fps against 1024-sample frames at 44100
        // Hz, the order runs video 0, audio 0, audio 0.023, video 0.033.
        const double videoTime = moreVideo ? static_cast<double>(video.nextPts) / spec.fps : 1e30;
        const double audioTime = moreAudio ? static_cast<double>(audio.nextPts) / spec.sampleRate : 1e30;
        if (videoTime <= audioTime) {
            // Without a colour callback the default Rgb is painted; the callback receives the
            // frame index.
            video.paint(spec.colour ? spec.colour(static_cast<int>(video.nextPts)) : Rgb{}, false, spec.noise);
            video.encode(video.frame, [&](AVPacket* p) { mux.write(p, video, videoStream); });
        } else {
            audio.tone(spec.toneHz);
            audio.encode(audio.frame, [&](AVPacket* p) { mux.write(p, audio, audioStream); });
        }
    }
    // Drains both encoders so that their buffered packets reach the file before the trailer.
    if (videoStream)
        video.encode(nullptr, [&](AVPacket* p) { mux.write(p, video, videoStream); });
    if (audioStream)
        audio.encode(nullptr, [&](AVPacket* p) { mux.write(p, audio, audioStream); });
    return true;
}

// Writes an MP3 file with stereo 44100 Hz audio and a 64x64 MJPEG picture marked as the attached
// cover.
bool writeMp3WithCover(const std::string& path, double seconds, Rgb cover)
{
    Muxer mux;
    if (!mux.create(path, "mp3"))
        return false;
    Encoder audio, picture;
    if (!audio.openAudio("libmp3lame", 44100, 2, false))
        return false;
    if (!picture.openVideo("mjpeg", 64, 64, 1, AV_PIX_FMT_YUVJ420P, false))
        return false;
    AVStream* audioStream = mux.add(audio);
    AVStream* coverStream = mux.add(picture);
    if (!audioStream || !coverStream)
        return false;
    coverStream->disposition |= AV_DISPOSITION_ATTACHED_PIC;
    if (!mux.start(path))
        return false;
    // YUVJ420P is a full-range format, hence fullRange = true.
    picture.paint(cover, true);
    picture.encode(picture.frame, [&](AVPacket* p) {
        // The cover is one key packet with no timestamps. It goes straight to the muxer, before
        // any audio and without write's rescaling.
        p->flags |= AV_PKT_FLAG_KEY;
        p->stream_index = coverStream->index;
        p->pts = p->dts = AV_NOPTS_VALUE;
        av_interleaved_write_frame(mux.ctx, p);
    });
    // Then comes a 440 Hz tone until seconds * 44100 samples have been encoded, followed by a
    // drain.
    const auto total = static_cast<std::int64_t>(seconds * 44100);
    while (audio.nextPts < total) {
        audio.tone(440.0);
        audio.encode(audio.frame, [&](AVPacket* p) { mux.write(p, audio, audioStream); });
    }
    audio.encode(nullptr, [&](AVPacket* p) { mux.write(p, audio, audioStream); });
    return true;
}

bool writeAacChangingMidway(const std::string& path, double secondsEach, double toneHz)
{
    // FFmpeg writes a raw ADTS stream for the .aac extension, so two such files joined byte for
    // byte still read as one stream.
    const std::string first = path + ".1.aac";
    const std::string second = path + ".2.aac";
    MediaSpec stereo;
    stereo.sampleRate = 44100;
    stereo.channels = 2;
    stereo.toneHz = toneHz;
    stereo.seconds = secondsEach;
    // The second half is mono at 22050 Hz, so the stream's parameters switch midway through the
    // joined file.
    MediaSpec mono = stereo;
    mono.sampleRate = 22050;
    mono.channels = 1;
    if (!writeMediaFile(first, stereo) || !writeMediaFile(second, mono))
        return false;
    Bytes joined = readFile(first);
    const Bytes tail = readFile(second);
    joined.insert(joined.end(), tail.begin(), tail.end());
    // Both parts are removed whether or not the join succeeded.
    std::remove(first.c_str());
    std::remove(second.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(joined.data()), static_cast<std::streamsize>(joined.size()));
    // Returns false unless the write went through and both parts held bytes.
    return out.good() && !joined.empty() && !tail.empty();
}

std::vector<Bytes> encodeH264Frames(int width, int height, int count, Rgb colour)
{
    return encodeLive("libx264", width, height, count, colour);
}

std::vector<Bytes> encodeVp8Frames(int width, int height, int count, Rgb colour)
{
    return encodeLive("libvpx", width, height, count, colour);
}

// A path that cannot be opened gives an empty result.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Estimates a tone's frequency by counting negative-to-non-negative crossings in one channel of
// interleaved two-channel samples (stride 2) over frames / sampleRate seconds. For example, 440
// crossings in 44100 frames at 44100 Hz give 440 Hz, and zero frames give 0.
double toneFrequency(const std::int16_t* samples, std::size_t frames, int channel, int sampleRate)
{
    std::size_t rising = 0;
    for (std::size_t i = 1; i < frames; ++i)
        rising += samples[(i - 1) * 2 + channel] < 0 && samples[i * 2 + channel] >= 0;
    return frames ? static_cast<double>(rising) * sampleRate / static_cast<double>(frames) : 0.0;
}

}  // namespace fixtures
