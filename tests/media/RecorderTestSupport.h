// Helpers for the recorder's tests: the phone's voice as ADTS chunks made
// with the codec library's AAC encoder, and a probe that reads a finished
// recording back (streams, packet times, decoded sound).
#pragma once

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/RecordingDisk.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace recordertest {

// ADTS frames of a sine tone, encoded as a phone would send its voice.
inline std::vector<std::vector<std::uint8_t>> adtsTone(int sampleRate, int channels, double seconds, double hz)
{
    // Collects one complete ADTS frame per encoded packet; stays empty if the encoder cannot be
    // opened.
    std::vector<std::vector<std::uint8_t>> frames;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = 64000;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return frames;
    }
    // ADTS sampling-frequency index from the standard table: 48000 gives 3, 44100 gives 4, 32000
    // gives 5, and any other rate gets 8.
    const int sfi = sampleRate == 48000 ? 3 : sampleRate == 44100 ? 4 : sampleRate == 32000 ? 5 : 8;
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    auto collect = [&] {
        while (avcodec_receive_packet(c, p) >= 0) {
            // The ADTS frame length counts the 7-byte header as well as the payload, so a 200-byte
            // packet gives 207.
            const int len = p->size + 7;
            std::vector<std::uint8_t> frame(static_cast<std::size_t>(len));
            frame[0] = 0xFF;
            frame[1] = 0xF1;  // MPEG-4, no CRC
            // Profile field 1 means AAC LC (the object type minus one); the channel
            // configuration's high bit ends this byte and its two low bits start the next.
            frame[2] = static_cast<std::uint8_t>((1 << 6) | (sfi << 2) | (channels >> 2));  // AAC LC
            // The 13-bit length spans bytes 3 to 5: for 207, byte 3 gets 207 >> 11 = 0, byte 4
            // gets (207 >> 3) & 0xFF = 25, and byte 5 gets ((207 & 7) << 5) | 0x1F = 255.
            frame[3] = static_cast<std::uint8_t>(((channels & 3) << 6) | (len >> 11));
            frame[4] = static_cast<std::uint8_t>((len >> 3) & 0xFF);
            // The low five bits here and the 0xFC that follows set buffer fullness to all ones
            // (variable rate) and declare one raw data block per frame.
            frame[5] = static_cast<std::uint8_t>(((len & 7) << 5) | 0x1F);
            frame[6] = 0xFC;
            std::copy(p->data, p->data + p->size, frame.begin() + 7);
            frames.push_back(std::move(frame));
            av_packet_unref(p);
        }
    };
    const int total = static_cast<int>(seconds * sampleRate);
    // Only whole encoder frames are sent, so the tone is rounded up to a multiple of frame_size:
    // one second at 48000 Hz with 1024-sample frames gives 47 frames, or 48128 samples.
    for (int at = 0; at < total; at += c->frame_size) {
        f->nb_samples = c->frame_size;
        f->format = AV_SAMPLE_FMT_FLTP;
        f->sample_rate = sampleRate;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        av_frame_get_buffer(f, 0);
        for (int ch = 0; ch < channels; ++ch) {
            auto* plane = reinterpret_cast<float*>(f->data[ch]);
            for (int i = 0; i < c->frame_size; ++i)
                plane[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * (at + i) / sampleRate));
        }
        // Timestamps are counted in samples, matching the encoder's time base.
        f->pts = at;
        avcodec_send_frame(c, f);
        av_frame_unref(f);
        collect();
    }
    // A null frame flushes the encoder, and the final collect picks up the packets it was still
    // holding back for its delay.
    avcodec_send_frame(c, nullptr);
    collect();
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return frames;
}

// Joins n frames a chunk, as a phone sends several frames in one message.
inline std::vector<std::vector<std::uint8_t>> chunks(const std::vector<std::vector<std::uint8_t>>& frames, int n)
{
    // n must be positive, or the loop never advances; the last chunk holds whatever is left, so 10
    // frames with n = 4 give chunks of 4, 4 and 2 frames.
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(n)) {
        std::vector<std::uint8_t> chunk;
        for (std::size_t j = i; j < std::min(frames.size(), i + static_cast<std::size_t>(n)); ++j)
            chunk.insert(chunk.end(), frames[j].begin(), frames[j].end());
        out.push_back(std::move(chunk));
    }
    return out;
}

// The strength of one frequency in a signal (Goertzel), relative to its power.
inline double toneShare(const std::vector<float>& samples, int sampleRate, double hz)
{
    if (samples.empty())
        return 0;
    // w is the target frequency in radians per sample.
    const double w = 2 * M_PI * hz / sampleRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, power = 0;
    for (float x : samples) {
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
        power += static_cast<double>(x) * x;
    }
    // This is the squared magnitude of the DFT bin at hz, taken from the last two filter states.
    const double magnitude = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Dividing by N times the signal energy scales the result so that a pure sine at hz covering
    // whole cycles gives about 1: |X|² ≈ (A·N/2)² and energy ≈ A²·N/2, so 2·(A²N²/4)/(N·A²N/2) =
    // 1. Silence gives 0.
    return power > 0 ? 2 * magnitude / (power * samples.size()) : 0;
}

// The names of a file's top-level MP4 boxes, in order.
inline std::vector<std::string> topLevelBoxes(const std::string& path)
{
    std::vector<std::string> names;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return names;
    std::uint8_t head[16];
    while (std::fread(head, 1, 8, file) == 8) {
        // Each box starts with a big-endian 32-bit size and a four-character type.
        std::uint64_t size = (std::uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        std::uint64_t headBytes = 8;
        // A size of 1 means a 64-bit size follows the type; if those eight bytes cannot be read,
        // size stays 1 and the check below stops the walk.
        if (size == 1 && std::fread(head + 8, 1, 8, file) == 8) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | head[i];
            headBytes = 16;
        }
        names.emplace_back(reinterpret_cast<const char*>(head + 4), 4);
        // A size smaller than the header, such as 0 (a box running to the end of the file), ends
        // the walk after its name is recorded; otherwise the payload is skipped.
        if (size < headBytes || std::fseek(file, static_cast<long>(size - headBytes), SEEK_CUR) != 0)
            break;
    }
    std::fclose(file);
    return names;
}

struct StreamFacts {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;
    // These times are pts in seconds, scaled by the stream's time base.
    std::vector<double> times;  // packet presentation times in seconds, in file order
    double end = 0;             // the last packet's time plus its duration
    // This turns false if any decode timestamp is equal to or below the one before it in the same
    // stream.
    bool rising = true;         // decode times only ever rose
};

// The recordings' disk as a test stands it in: a small reserve, room that
// the test sets (or answers call by call), and syncs that are written down
// (what they synced, on which thread) and that the test can hold up, as a
// slow disk does.
class TestDisk {
public:
    // Handed to RecordingDisk as its reserve and copy-check sizes, so tests can pick room values
    // close to these limits.
    static constexpr std::int64_t kReserve = 64 * 1024;
    static constexpr std::int64_t kCheckBytes = 4 * 1024;

    struct Sync {
        std::string path;  // what the descriptor names
        bool folder;
        std::thread::id thread;
    };

    // Starts at 2^40 bytes, so there is plenty of room unless a test lowers it.
    std::atomic<std::int64_t> room{std::int64_t{1} << 40};
    // When set, answers each question about the room in place of `room`.
    std::function<std::int64_t()> roomAnswer;

    RecordingDisk disk()
    {
        RecordingDisk d;
        d.reserveBytes = kReserve;
        d.copyCheckBytes = kCheckBytes;
        // These lambdas capture this, so the TestDisk must outlive every RecordingDisk it hands
        // out.
        d.freeBytes = [this](const std::string&) { return roomAnswer ? roomAnswer() : room.load(); };
        d.syncFile = [this](int fd) { return note(fd, false); };
        d.syncFolder = [this](int fd) { return note(fd, true); };
        return d;
    }
    void hold()
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = false;
        changed_.notify_all();
    }
    // A sync that waits for the release has begun.
    bool holding() const { return waiting_ > 0; }
    std::vector<Sync> syncs() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return syncs_;
    }

private:
    // Every sync is reported as a success after being recorded; while a hold is in place, the
    // calling thread blocks here until release().
    bool note(int fd, bool folder)
    {
        char target[4096] = {};
        // The descriptor's path is resolved through /proc before the lock is taken. readlink does
        // not add a terminator, so only its returned length n is used, and a failed lookup records
        // an empty path.
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        std::unique_lock<std::mutex> guard(lock_);
        // The counter is raised under the lock before waiting, so holding() shows a sync that has
        // already reached the hold.
        ++waiting_;
        changed_.wait(guard, [this] { return !held_; });
        --waiting_;
        // A sync is recorded only once it has passed the hold, so syncs() lists finished syncs in
        // the order they completed.
        syncs_.push_back({n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string(), folder,
                          std::this_thread::get_id()});
        return true;
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    std::atomic<int> waiting_{0};
    std::vector<Sync> syncs_;
};

// A recording read back with the codec library.
struct Probe {
    bool opened = false;
    StreamFacts video, audio;
    std::vector<float> sound;  // the audio track decoded, first channel
    int pictures = 0;          // video frames that decode
    std::vector<std::uint8_t> luma;  // the last picture's Y plane, video.width a row

    // Returns -1 when no picture has been decoded.
    int lumaAt(int x, int y) const { return luma.empty() ? -1 : luma[static_cast<std::size_t>(y) * video.width + x]; }

    explicit Probe(const std::string& path)
    {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
            return;
        if (avformat_find_stream_info(format, nullptr) < 0) {
            avformat_close_input(&format);
            return;
        }
        // Set once stream info is read, even if the file turns out to have no audio or video
        // stream.
        opened = true;
        AVCodecContext* decoders[2] = {nullptr, nullptr};
        int index[2] = {-1, -1};
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* par = format->streams[i]->codecpar;
            const int kind = par->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : par->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : -1;
            // Only the first video stream and the first audio stream are probed; later ones are
            // skipped. Slot 0 is video and slot 1 is audio.
            if (kind < 0 || index[kind] >= 0)
                continue;
            index[kind] = static_cast<int>(i);
            StreamFacts& facts = kind == 0 ? video : audio;
            facts.codec = par->codec_id;
            facts.width = par->width;
            facts.height = par->height;
            facts.sampleRate = par->sample_rate;
            facts.channels = par->ch_layout.nb_channels;
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            decoders[kind] = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoders[kind], par);
            avcodec_open2(decoders[kind], codec, nullptr);
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Starting at INT64_MIN means the first decode timestamp always counts as rising.
        std::int64_t lastDts[2] = {INT64_MIN, INT64_MIN};
        auto drain = [&](int kind) {
            while (avcodec_receive_frame(decoders[kind], frame) >= 0) {
                if (kind == 0) {
                    ++pictures;
                    // Rows are copied one by one because linesize can be wider than the picture;
                    // luma ends up tightly packed at frame->width bytes per row.
                    luma.resize(static_cast<std::size_t>(frame->width) * frame->height);
                    for (int y = 0; y < frame->height; ++y)
                        std::copy(frame->data[0] + y * frame->linesize[0],
                                  frame->data[0] + y * frame->linesize[0] + frame->width,
                                  luma.begin() + static_cast<std::ptrdiff_t>(y) * frame->width);
                } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    const auto* plane = reinterpret_cast<const float*>(frame->data[0]);
                    sound.insert(sound.end(), plane, plane + frame->nb_samples);
                }
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            const int kind = packet->stream_index == index[0] ? 0 : packet->stream_index == index[1] ? 1 : -1;
            if (kind >= 0) {
                StreamFacts& facts = kind == 0 ? video : audio;
                const AVRational tb = format->streams[packet->stream_index]->time_base;
                facts.times.push_back(packet->pts * av_q2d(tb));
                // end keeps the latest finish of any packet, not just the last one read, so
                // packets that arrive out of order still give the right end.
                facts.end = std::max(facts.end, (packet->pts + packet->duration) * av_q2d(tb));
                if (packet->dts != AV_NOPTS_VALUE) {
                    if (packet->dts <= lastDts[kind])
                        facts.rising = false;
                    lastDts[kind] = packet->dts;
                }
                if (decoders[kind] && avcodec_send_packet(decoders[kind], packet) >= 0)
                    drain(kind);
            }
            av_packet_unref(packet);
        }
        for (int kind = 0; kind < 2; ++kind) {
            if (decoders[kind]) {
                // A null packet flushes each decoder, so frames it was still holding reach drain
                // before it is freed.
                avcodec_send_packet(decoders[kind], nullptr);
                drain(kind);
                avcodec_free_context(&decoders[kind]);
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
    }
};

}  // namespace recordertest
