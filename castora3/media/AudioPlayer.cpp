// AudioPlayer: FFmpeg's AAC decoder and the shared PCM conversion, pulled by
// the sound output's fill.
#include "AudioPlayer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

void AudioPlayer::PacketFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

AudioPlayer::AudioPlayer(OutputOpener opener) : opener_(std::move(opener))
{
    // With no opener given, each start builds a PcmPlayer that pulls chunks of kFramesPerChunk
    // frames through fillAudio with this player as its user data. A failed open yields null, which
    // start logs.
    if (!opener_) {
        opener_ = [](AudioPlayer& owner) {
            auto output = std::make_unique<PcmPlayer>();
            if (!output->openOrNull(&owner, &AudioPlayer::fillAudio, kFramesPerChunk))
                return std::unique_ptr<PcmPlayer>();
            output->start();
            return output;
        };
    }
}

AudioPlayer::~AudioPlayer()
{
    stop();
}

void AudioPlayer::start(std::size_t configLength, int channels, int sampleRate, const std::uint8_t* config)
{
    std::lock_guard<std::mutex> control(controlLock_);
    if (output_)
        bedrock::logout("AudioPlayer: a new start ends the phone's previous sound");
    // Stop is safe here: the fill takes only the queue's lock.
    output_.reset();
    // The decoder is closed only after the output, because the fill reads decoder_, converter_ and
    // the buffers until the output is gone. The queue is emptied so that frames of the old stream
    // are never decoded with the new configuration.
    closeDecoder();
    {
        std::lock_guard<std::mutex> queue(queueLock_);
        queue_.clear();
    }
    // This check comes after the old stream is torn down, so a refused start still leaves nothing
    // playing. kConfigCapacity allows at most 32 configuration bytes.
    if (configLength > kConfigCapacity || channels < 1 || sampleRate < 1) {
        bedrock::logout("AudioPlayer: refused a start with %zu configuration bytes, %d channels, %d Hz",
                        configLength, channels, sampleRate);
        return;
    }
    if (!openDecoder(configLength, channels, sampleRate, config))
        return;
    output_ = opener_(*this);
    if (!output_) {
        bedrock::logout("AudioPlayer: no sound output");
        // Without an output nothing pulls frames. The decoder is freed, and push, which tests
        // output_, drops every frame.
        closeDecoder();
    }
}

bool AudioPlayer::openDecoder(std::size_t configLength, int channels, int sampleRate, const std::uint8_t* config)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) {
        bedrock::logout("AudioPlayer: no AAC decoder");
        return false;
    }
    decoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    if (!decoder_ || !frame_) {
        closeDecoder();
        return false;
    }
    av_channel_layout_default(&decoder_->ch_layout, channels);
    decoder_->sample_rate = sampleRate;
    decoder_->time_base = AVRational{1, sampleRate};
    // This sample format is only a request. Whatever format the decoder actually yields passes
    // through converter_.
    decoder_->request_sample_fmt = AV_SAMPLE_FMT_S16;
    if (configLength > 0 && config) {
        decoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The context owns (and frees) its extradata, padded as decoders read.
        decoder_->extradata = static_cast<std::uint8_t*>(av_mallocz(configLength + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!decoder_->extradata) {
            closeDecoder();
            return false;
        }
        std::memcpy(decoder_->extradata, config, configLength);
        decoder_->extradata_size = static_cast<int>(configLength);
    }
    const int opened = avcodec_open2(decoder_, codec, nullptr);
    if (opened < 0) {
        bedrock::logout("AudioPlayer: the AAC decoder refused the phone's configuration (%d)", opened);
        closeDecoder();
        return false;
    }
    return true;
}

void AudioPlayer::closeDecoder()
{
    // Each free call nulls its pointer, so closeDecoder can run again on a player that is already
    // closed, as stop does after a failed start.
    avcodec_free_context(&decoder_);
    av_frame_free(&frame_);
    converter_.reset();
    leftover_.resetBuffer();
    scratch_.resetBuffer();
}

void AudioPlayer::push(const std::uint8_t* frame, std::size_t length)
{
    std::lock_guard<std::mutex> control(controlLock_);
    // Frames that arrive with no stream started are dropped. The upper bound keeps the length
    // within the int that av_new_packet takes.
    if (!output_ || !frame || length == 0 || length > static_cast<std::size_t>(INT32_MAX))
        return;
    Packet packet(av_packet_alloc());
    // av_new_packet zeroes the padding behind the data that decoders may read.
    if (!packet || av_new_packet(packet.get(), static_cast<int>(length)) < 0)
        return;
    std::memcpy(packet->data, frame, length);
    std::lock_guard<std::mutex> queue(queueLock_);
    // A push that finds more than kMaxQueued (24) frames waiting clears the queue first. With 25
    // queued, queuedAfterPush gives 1, so only this frame stays and it plays next instead of
    // behind the backlog. With 24 queued the result is 25 and the queue is kept.
    if (queuedAfterPush(queue_.size()) == 1 && !queue_.empty())
        queue_.clear();
    queue_.push_back(std::move(packet));
}

void AudioPlayer::stop()
{
    std::lock_guard<std::mutex> control(controlLock_);
    // Closing waits for the output's thread: no fill runs after this.
    output_.reset();
    closeDecoder();
    std::lock_guard<std::mutex> queue(queueLock_);
    queue_.clear();
}

bool AudioPlayer::isPlaying()
{
    std::lock_guard<std::mutex> control(controlLock_);
    return output_ != nullptr;
}

std::size_t AudioPlayer::queuedFrames()
{
    std::lock_guard<std::mutex> queue(queueLock_);
    return queue_.size();
}

void AudioPlayer::fillAudio(std::uint8_t* data, int byteCount, void* player)
{
    if (byteCount > 0)
        static_cast<AudioPlayer*>(player)->fill(data, static_cast<std::size_t>(byteCount));
}

AudioPlayer::Packet AudioPlayer::takePacket()
{
    std::lock_guard<std::mutex> queue(queueLock_);
    if (queue_.empty())
        return nullptr;
    Packet packet = std::move(queue_.front());
    queue_.pop_front();
    return packet;
}

void AudioPlayer::fill(std::uint8_t* data, std::size_t byteCount)
{
    // Decoded bytes left over from the previous fill come first, so the sound stays continuous
    // across chunk boundaries.
    std::size_t got = leftover_.takeData(data, byteCount);
    while (got < byteCount) {
        Packet packet = takePacket();
        if (!packet)
            break;
        scratch_.resetBuffer();
        decodeInto(*packet, scratch_);
        // A packet can decode to more than the chunk still needs. For example, with 8192 bytes
        // wanted and 6000 already filled, a 4096-byte decode copies 2192 bytes and keeps 1904 in
        // leftover_ for the next fill.
        const std::size_t n = std::min(byteCount - got, scratch_.getLen());
        if (n > 0)
            std::memcpy(data + got, scratch_.getBuffer(), n);
        got += n;
        if (scratch_.getLen() > n)
            leftover_.appendBuffer(scratch_.getBuffer() + n, scratch_.getLen() - n);
    }
    // An empty queue pads the rest with zeros, so the output always gets exactly byteCount bytes
    // and an underrun plays as silence.
    if (got < byteCount)
        std::memset(data + got, 0, byteCount - got);
}

void AudioPlayer::decodeInto(AVPacket& packet, bedrock::MyBuffer& pcm)
{
    // decoder_ is null when no stream is open, and in that case the packet is dropped as well.
    if (!decoder_ || avcodec_send_packet(decoder_, &packet) < 0)
        return;  // a frame that does not decode is dropped
    // One packet can yield zero or several frames. Each is converted and appended to pcm, then
    // unreferenced so frame_ can be reused.
    while (avcodec_receive_frame(decoder_, frame_) == 0) {
        converter_.convert(*frame_, pcm);
        av_frame_unref(frame_);
    }
}
