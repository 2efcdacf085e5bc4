// ScreenRecorder: the MP4 container (libavformat), the video thread, the
// choice of sound source and the audio entry point.
#include "ScreenRecorder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "AvError.h"
#include "AudioInputInterface.h"
#include "PcmPlayer.h"
#include "ScreenCaptureService.h"
#include "VoiceDecoder.h"
#include "bedrock/Bedrock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
}

namespace {

// The video track counts in the usual 90 kHz units: fine enough that frame
// times keep the real capture moments.
constexpr EncoderTimeBase kVideoTimeBase{1, 90000};

const char* sourceName(ScreenRecorder::AudioSource source)
{
    switch (source) {
    case ScreenRecorder::AudioSource::Voice: return "the phone's voice";
    case ScreenRecorder::AudioSource::Loopback: return "the PC's sound";
    case ScreenRecorder::AudioSource::CaptureDevice: return "a capture device";
    case ScreenRecorder::AudioSource::NoSound: break;
    }
    return "nothing";
}

std::unique_ptr<PcmPlayer> openDefaultSilenceOutput()
{
    auto player = std::make_unique<PcmPlayer>();
    if (!player->open(nullptr, &fillSilence, ScreenRecorder::kSilenceChunkFrames))
        return nullptr;
    return player;
}

}  // namespace

RecordParameters RecordParameters::fromSettings(int frameRateSetting, int qualitySetting)
{
    RecordParameters p;
    p.fps = std::clamp(frameRateSetting, 5, 25);
    p.quality = std::clamp(qualitySetting, 0, 3);
    return p;
}

std::int64_t RecordParameters::bitRate(int screenWidth, int screenHeight) const
{
    static constexpr double kFactor[] = {0.25, 0.5, 1.0, 2.0};
    return static_cast<std::int64_t>(kFactor[std::clamp(quality, 0, 3)] * screenWidth * screenHeight);
}

ScreenRecorder::ScreenRecorder(Environment environment) : env_(std::move(environment)), finisher_(env_.disk)
{
    if (!env_.audioCapture)
        env_.audioCapture = plat::systemAudioCapture();
    if (!env_.openSilenceOutput)
        env_.openSilenceOutput = &openDefaultSilenceOutput;
}

ScreenRecorder::~ScreenRecorder()
{
    stop();
    joinEnder();
}

std::int64_t ScreenRecorder::now() const
{
    return env_.clockUs ? env_.clockUs() : av_gettime_relative();
}

bool ScreenRecorder::open(const std::string& path, bool voice, const RecordParameters& parameters)
{
    joinEnder();
    std::lock_guard<std::mutex> guard(controlLock_);
    return openLocked(path, voice, parameters);
}

bool ScreenRecorder::loadWatermark(const std::string& path)
{
    std::lock_guard<std::mutex> guard(controlLock_);
    return loadWatermarkLocked(path);
}

bool ScreenRecorder::start()
{
    std::lock_guard<std::mutex> guard(controlLock_);
    return startLocked();
}

bool ScreenRecorder::record(const std::string& path, bool voice, const RecordParameters& parameters,
                            const std::string& watermarkPath)
{
    // A recording that failed a moment ago is ended before a new one begins.
    joinEnder();
    std::lock_guard<std::mutex> guard(controlLock_);
    if (!openLocked(path, voice, parameters))
        return false;
    loadWatermarkLocked(watermarkPath);
    return startLocked();
}

bool ScreenRecorder::stop()
{
    std::lock_guard<std::mutex> guard(controlLock_);
    // The ender reports a failure after it has let go of the lock, so a stop
    // that waited for the lock and one that comes later would answer alike
    // only by chance; the first stop after the failure answers for the
    // failed recording instead, so every phone's last word on it is -1.
    if (!container_ && failureUnanswered_) {
        failureUnanswered_ = false;
        return false;
    }
    return stopLocked();
}

void ScreenRecorder::shutdown()
{
    {
        std::lock_guard<std::mutex> guard(controlLock_);
        shutDown_ = true;
        stopLocked();
    }
    joinEnder();
    finisher_.cancel();
}

void ScreenRecorder::setFailureHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> guard(enderLock_);
    failureHandler_ = std::move(handler);
}

void ScreenRecorder::pause()
{
    std::lock_guard<std::mutex> guard(controlLock_);
    timeline_.pause(now());
}

void ScreenRecorder::resume()
{
    std::lock_guard<std::mutex> guard(controlLock_);
    timeline_.resume(now());
    wake_.notify_all();
}

bool ScreenRecorder::isRecording() const
{
    std::lock_guard<std::mutex> guard(controlLock_);
    return container_ != nullptr;
}

ScreenRecorder::AudioSource ScreenRecorder::audioSource() const
{
    std::lock_guard<std::mutex> guard(controlLock_);
    return source_;
}

bool ScreenRecorder::hasSilenceOutput() const
{
    std::lock_guard<std::mutex> guard(controlLock_);
    return silence_ != nullptr;
}

bool ScreenRecorder::hasWatermark() const
{
    std::lock_guard<std::mutex> guard(controlLock_);
    return !watermark_.empty();
}

std::int64_t ScreenRecorder::audioTrackUs() const
{
    std::lock_guard<std::mutex> guard(audioLock_);
    return audio_.positionUs();
}

std::size_t ScreenRecorder::audioBufferPeakBytes() const
{
    std::lock_guard<std::mutex> guard(audioLock_);
    return audio_.peakBufferedBytes();
}

// ---- open ----

bool ScreenRecorder::openLocked(const std::string& path, bool voice, const RecordParameters& parameters)
{
    if (shutDown_ || !env_.capture) {
        bedrock::logout("ScreenRecorder: the recording did not start: the program is ending");
        return false;
    }
    if (container_ || videoThread_.joinable()) {
        bedrock::logout("ScreenRecorder: the recording did not start: another one runs (%s)", path_.c_str());
        return false;
    }
    // A copy of an earlier recording gives way to this one.
    finisher_.recordingBegins();
    fps_ = parameters.fps;
    captureId_ = env_.capture->start(static_cast<float>(fps_));
    subscribed_ = true;
    width_ = env_.capture->width();
    height_ = env_.capture->height();
    path_ = path;

    std::string why;
    if (!openVideo(parameters, why)) {
        failOpen(why);
        return false;
    }
    if (!chooseAudioSource(voice)) {
        failOpen(voice ? "the voice decoder did not open" : "no sound source opens");
        return false;
    }
    if (!openAudioTrack(why) || !openFile(path, why)) {
        failOpen(why);
        return false;
    }
    bedrock::logout("ScreenRecorder: recording %s at %dx%d, %d fps, %lld bit/s, sound from %s", path.c_str(),
                    video_.picture() ? video_.picture()->width : 0, video_.picture() ? video_.picture()->height : 0,
                    fps_, static_cast<long long>(parameters.bitRate(width_, height_)), sourceName(source_));
    return true;
}

bool ScreenRecorder::openVideo(const RecordParameters& parameters, std::string& why)
{
    // YUV420P needs an even size; a screen of odd size loses its last row or column.
    const int width = width_ & ~1;
    const int height = height_ & ~1;
    if (width <= 0 || height <= 0) {
        why = "the screen has no size";
        return false;
    }
    avformat_alloc_output_context2(&container_, nullptr, nullptr, path_.c_str());
    if (!container_) {
        why = "no container for the name " + path_;
        return false;
    }
    if (container_->oformat->video_codec != AV_CODEC_ID_H264) {
        why = "the container does not take H.264";
        return false;
    }
    videoStream_ = avformat_new_stream(container_, nullptr);
    if (!videoStream_) {
        why = "no video stream";
        return false;
    }
    const std::int64_t bitRate = parameters.bitRate(width_, height_);
    EncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = fps_;
    settings.bitRate = bitRate;
    settings.bitRateTolerance = static_cast<int>(std::min<std::int64_t>(bitRate / 2, INT32_MAX));
    settings.gopSize = fps_ * 5;
    settings.globalHeader = (container_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    settings.timeBase = kVideoTimeBase;
    if (!video_.open(settings, width_, height_) || !video_.copyParameters(videoStream_->codecpar)) {
        why = "the video encoder did not open";
        return false;
    }
    videoStream_->time_base = AVRational{kVideoTimeBase.num, kVideoTimeBase.den};
    videoStream_->avg_frame_rate = AVRational{fps_, 1};
    return true;
}

bool ScreenRecorder::chooseAudioSource(bool voice)
{
    if (voice) {
        auto decoder = std::make_unique<VoiceDecoder>();
        if (!decoder->open([this](const std::int16_t* pcm, std::size_t bytes, int rate, int channels) {
                onAudio(pcm, bytes, PcmFormat{rate, channels, false});
            }))
            return false;
        std::lock_guard<std::mutex> guard(voiceLock_);
        voice_ = std::move(decoder);
        source_ = AudioSource::Voice;
        return true;
    }
    std::vector<AudioDeviceInfo> devices;
    AudioInputInterface(env_.audioCapture).listDevices(devices);
    // Only the first loopback is tried; then the capture devices in order.
    // Devices of the input-graph kind are never used.
    const auto loopback = std::find_if(devices.begin(), devices.end(),
                                       [](const AudioDeviceInfo& d) { return d.type == AudioDeviceInfo::kLoopback; });
    if (loopback != devices.end() && openCaptureSource(*loopback, true)) {
        source_ = AudioSource::Loopback;
        silence_ = env_.openSilenceOutput();
        if (!silence_)
            bedrock::logout("ScreenRecorder: no silent output; the PC's sound is recorded only while something plays");
        return true;
    }
    for (const AudioDeviceInfo& device : devices) {
        if (device.type == AudioDeviceInfo::kCaptureDevice && openCaptureSource(device, false)) {
            source_ = AudioSource::CaptureDevice;
            return true;
        }
    }
    return false;
}

bool ScreenRecorder::openCaptureSource(const AudioDeviceInfo& device, bool loopback)
{
    auto input = std::make_unique<AudioInputInterface>(env_.audioCapture);
    input->setCallback(&ScreenRecorder::onCaptureData, this);
    int rate = AudioTrackEncoder::kSampleRate;
    int channels = AudioTrackEncoder::kChannels;
    int bits = 16;
    if (!input->open(device, rate, channels, bits))
        return false;
    // The loopback gives float; a capture device the 16 bits asked for.
    const bool usable = loopback ? bits == 32 : bits == 16;
    if (!usable || rate <= 0 || channels <= 0) {
        bedrock::logout("ScreenRecorder: %s delivers %d-bit sound, which is not used", bedrock::wstr2str(device.name).c_str(),
                        bits);
        input->stop();
        return false;
    }
    captureFormat_ = PcmFormat{rate, channels, loopback};
    captureSource_ = std::move(input);
    return true;
}

bool ScreenRecorder::openAudioTrack(std::string& why)
{
    const bool globalHeader = (container_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    if (!audio_.open(globalHeader)) {
        why = "the audio encoder did not open";
        return false;
    }
    audioStream_ = avformat_new_stream(container_, nullptr);
    if (!audioStream_ || !audio_.copyParameters(audioStream_->codecpar)) {
        why = "no audio stream";
        return false;
    }
    const EncoderTimeBase tb = audio_.timeBase();
    audioStream_->time_base = AVRational{tb.num, tb.den};
    return true;
}

bool ScreenRecorder::openFile(const std::string& path, std::string& why)
{
    av_dump_format(container_, 0, path.c_str(), 1);
    if (!file_.open(path, why)) {
        why = "the file did not open: " + why;
        return false;
    }
    file_.setWriteLimit(env_.writeLimitBytes);
    file_.setPieceWhole([this] { finisher_.syncLater(path_, false); });
    container_->pb = file_.io();
    container_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A fragment at each key frame (every 5 s), each made durable by the
    // finisher as the next begins: the file plays however the recording
    // ends. A fragment also ends after 6 s without a key frame (pictures that
    // stop while the sound goes on), so none grows without end in memory.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "6000000", 0);
    const int written = avformat_write_header(container_, &options);
    av_dict_free(&options);
    // Written out at once: a disk without room for the header fails the start.
    if (written < 0 || !file_.flush()) {
        why = "the file header was not written: " + (file_.failed() ? file_.error() : avError(written));
        return false;
    }
    // The new file's entry in its folder, and its header.
    finisher_.syncLater(path, true);
    return true;
}

void ScreenRecorder::failOpen(const std::string& why)
{
    bedrock::logout("ScreenRecorder: the recording %s did not start: %s", path_.c_str(), why.c_str());
    releaseSources();
    const bool madeFile = file_.isOpen();
    closeContainer();
    if (madeFile)
        removeFile();
    closeTracksAndCapture();
    finisher_.recordingEnds();
}

void ScreenRecorder::removeFile()
{
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void ScreenRecorder::closeTracksAndCapture()
{
    video_.close();
    audio_.close();
    if (subscribed_)
        env_.capture->stop(captureId_);
    subscribed_ = false;
    watermark_ = {};
    source_ = AudioSource::NoSound;
}

void ScreenRecorder::releaseSources()
{
    if (captureSource_) {
        captureSource_->stop();
        captureSource_.reset();
    }
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        if (voice_)
            voice_->close();
        voice_.reset();
    }
    if (silence_) {
        silence_->close();
        silence_.reset();
    }
}

void ScreenRecorder::closeContainer()
{
    if (container_) {
        container_->pb = nullptr;  // the file's own, closed below
        avformat_free_context(container_);
    }
    container_ = nullptr;
    videoStream_ = nullptr;
    audioStream_ = nullptr;
    if (file_.isOpen())
        file_.abandon();
}

bool ScreenRecorder::loadWatermarkLocked(const std::string& path)
{
    if (path.empty() || videoThread_.joinable())
        return false;
    std::string error;
    Watermark mark = Watermark::load(path, static_cast<std::int64_t>(width_) * height_, &error);
    if (mark.empty()) {
        bedrock::logout("ScreenRecorder: no watermark from %s: %s", path.c_str(), error.c_str());
        return false;
    }
    if (!mark.fits(width_, height_)) {
        bedrock::logout("ScreenRecorder: no watermark: %dx%d is not smaller than the screen (%dx%d)", mark.width,
                        mark.height, width_, height_);
        return false;
    }
    watermark_ = std::move(mark);
    return true;
}

// ---- start and stop ----

bool ScreenRecorder::startLocked()
{
    if (!container_ || videoThread_.joinable())
        return false;
    timeline_.start(now());
    videoEndUs_ = 0;
    audioPlaced_ = false;
    writeErrorLogged_ = false;
    failed_ = false;
    stop_ = false;
    if (!bedrock::tryStartThread(videoThread_, [this] { videoThread(); })) {
        stop_ = true;
        watermark_ = {};
        failOpen("no thread for the video");
        return false;
    }
    if (silence_)
        silence_->start();
    if (captureSource_ && !captureSource_->start())
        bedrock::logout("ScreenRecorder: the sound capture did not start; the audio track stays silent");
    failureUnanswered_ = false;
    return true;
}

bool ScreenRecorder::stopLocked()
{
    stopping_ = true;
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        stopClockUs_ = now();
        stop_ = true;
    }
    wake_.notify_all();
    // The producers go first, so nothing reaches the file after its trailer.
    releaseSources();
    if (videoThread_.joinable())
        videoThread_.join();
    bool whole = true;
    if (container_) {
        if (!failed_)
            finishFile();
        whole = !failed_;
        const bool playable = whole || file_.holdsMedia();
        closeContainer();  // a failed file is cut back to its last whole fragment
        // The sync of the end, and of the cut, is the finisher's: the stop
        // is answered first.
        if (whole)
            finisher_.finish(path_);
        else if (playable)
            finisher_.syncLater(path_, false);
        else
            removeFile();  // a header alone plays nothing: no empty file is left behind
    }
    closeTracksAndCapture();
    finisher_.recordingEnds();
    stopping_ = false;
    return whole;
}

void ScreenRecorder::finishFile()
{
    {
        // Whatever the sound source lost on the way (what it still held at
        // the stop, blocks dropped around a pause), the sound lasts as long
        // as the picture; a recording that never heard a sound has a silent
        // track, kept up as it went.
        std::lock_guard<std::mutex> audioGuard(audioLock_);
        audio_.finishAt(videoEndUs_, [this](const EncodedPacket& p) { writeAudioPacket(p); });
    }
    if (failed_)
        return;
    int finished;
    {
        std::lock_guard<std::mutex> guard(writeLock_);
        finished = av_write_trailer(container_);
    }
    if (finished < 0 || !file_.close()) {
        failRecording(file_.failed() ? file_.error() : avError(finished));
        return;
    }
    bedrock::logout("ScreenRecorder: %s finished", path_.c_str());
}

void ScreenRecorder::failRecording(const std::string& why)
{
    if (failed_.exchange(true))
        return;
    bedrock::logout("ScreenRecorder: the recording %s ended: it could not be written: %s", path_.c_str(), why.c_str());
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        if (!stop_)
            stopClockUs_ = now();
        stop_ = true;
    }
    wake_.notify_all();
    // A stop under way ends the recording itself and reports the failure.
    if (stopping_)
        return;
    // The writer may be the video thread or the sound's own thread, which
    // the end joins: a thread of its own ends the recording.
    std::lock_guard<std::mutex> guard(enderLock_);
    if (ender_.joinable() || !bedrock::tryStartThread(ender_, [this] { endFailedRecording(); }))
        bedrock::logout("ScreenRecorder: no thread to end %s; the next stop ends it", path_.c_str());
}

void ScreenRecorder::endFailedRecording()
{
    bool ended = false;
    {
        std::lock_guard<std::mutex> guard(controlLock_);
        // A stop that came first has ended it and answered for it.
        if (container_ && failed_) {
            stopLocked();
            ended = true;
            failureUnanswered_ = true;
        }
    }
    std::lock_guard<std::mutex> guard(enderLock_);
    if (ended && failureHandler_)
        failureHandler_();
}

void ScreenRecorder::joinEnder()
{
    std::thread ender;
    {
        std::lock_guard<std::mutex> guard(enderLock_);
        ender = std::move(ender_);
    }
    if (ender.joinable())
        ender.join();
}

// ---- video ----

bool ScreenRecorder::waitOrStop(std::int64_t us)
{
    std::unique_lock<std::mutex> guard(wakeLock_);
    return !wake_.wait_for(guard, std::chrono::microseconds(std::max<std::int64_t>(0, us)),
                           [this] { return stop_.load(); });
}

bool ScreenRecorder::takePicture(bool marked, std::vector<std::uint8_t>& copy)
{
    ScreenCaptureService& capture = *env_.capture;
    if (!marked)
        return video_.scaleCurrentFrame(capture);
    const CaptureFrame& frame = capture.lockFrame();
    const bool sameSize = frame.width == width_ && frame.height == height_;
    const int lineSize = frame.lineSize;
    if (sameSize) {
        copy.resize(static_cast<std::size_t>(lineSize) * frame.height);
        std::memcpy(copy.data(), frame.pixels.data(), copy.size());
    }
    capture.unlockFrame();
    return sameSize && blendWatermark(copy.data(), width_, height_, lineSize, watermark_) &&
           video_.scale(copy.data(), lineSize);
}

void ScreenRecorder::videoThread()
{
    const std::int64_t frameUs = 1000000 / std::max(1, fps_);
    const std::int64_t frameTicks = av_rescale(frameUs, kVideoTimeBase.den, std::int64_t{kVideoTimeBase.num} * 1000000);
    // watermark_ does not change while this thread runs: it is loaded before
    // the start and freed after the join.
    const bool marked = watermark_.fits(width_, height_);
    std::vector<std::uint8_t> copy;  // the private picture the watermark is drawn into
    std::int64_t lastTime = -1;      // of the last frame encoded, in the video's time base
    const auto encodeAt = [&](std::int64_t clockUs) {
        if (!takePicture(marked, copy))
            return;
        lastTime = timeline_.frameTime(clockUs, video_.timeBase());
        video_.encode(lastTime, [this](const EncodedPacket& p) { writeVideoPacket(p); });
    };
    // Paced by deadlines, so the small lateness of each wake-up does not
    // add up to lost frames.
    std::int64_t deadline = now();
    // The picture begins where the recording does, even when this thread
    // comes late or a stop comes first: the file's tracks both start at 0.
    encodeAt(timeline_.startUs());
    deadline += frameUs;
    waitOrStop(deadline - now());
    while (!stop_) {
        if (timeline_.paused()) {
            waitOrStop(20000);
            deadline = now();
            continue;
        }
        encodeAt(now());
        keepAudioUp(now());
        deadline = std::max(deadline + frameUs, now() - frameUs);
        waitOrStop(deadline - now());
    }
    // A thread that fell behind (a loaded machine) or never got to run still
    // shows the picture up to the stop, so the tracks end together.
    const std::int64_t stopTime = av_rescale(timeline_.elapsedUs(stopClockUs_), kVideoTimeBase.den,
                                             std::int64_t{kVideoTimeBase.num} * 1000000);
    if (lastTime < 0 || lastTime + frameTicks < stopTime)
        encodeAt(stopClockUs_);
    video_.drain([this](const EncodedPacket& p) { writeVideoPacket(p); });
    videoEndUs_ = lastTime < 0 ? 0
                               : av_rescale(lastTime + frameTicks, std::int64_t{kVideoTimeBase.num} * 1000000,
                                            kVideoTimeBase.den);
}

// ---- writing ----

void ScreenRecorder::writeVideoPacket(const EncodedPacket& packet)
{
    // The encoder leaves the duration open; the file's last picture then
    // lasts no time at all, and the video would end a frame early.
    EncodedPacket timed = packet;
    if (timed.duration <= 0)
        timed.duration = av_rescale(1, kVideoTimeBase.den, std::int64_t{kVideoTimeBase.num} * std::max(1, fps_));
    writePacket(timed, videoStream_, video_.timeBase());
}

void ScreenRecorder::writeAudioPacket(const EncodedPacket& packet)
{
    writePacket(packet, audioStream_, audio_.timeBase());
}

void ScreenRecorder::writePacket(const EncodedPacket& packet, AVStream* stream, EncoderTimeBase from)
{
    if (!stream || packet.size <= 0 || failed_)
        return;
    AVPacket* out = av_packet_alloc();
    if (!out || av_new_packet(out, packet.size) < 0) {
        av_packet_free(&out);
        return;
    }
    std::memcpy(out->data, packet.data, static_cast<std::size_t>(packet.size));
    const AVRational source{from.num, from.den};
    out->pts = av_rescale_q(packet.pts, source, stream->time_base);
    out->dts = av_rescale_q(packet.dts, source, stream->time_base);
    out->duration = av_rescale_q(packet.duration, source, stream->time_base);
    out->stream_index = stream->index;
    if (packet.keyFrame)
        out->flags |= AV_PKT_FLAG_KEY;
    int written;
    {
        std::lock_guard<std::mutex> guard(writeLock_);
        written = av_interleaved_write_frame(container_, out);
    }
    av_packet_free(&out);
    // A file that cannot be written ends the recording; a packet the muxer
    // alone refuses is dropped and the recording goes on, with one line a
    // recording to say so.
    if (file_.failed())
        failRecording(file_.error());
    else if (written < 0 && !writeErrorLogged_.exchange(true))
        bedrock::logout("ScreenRecorder: a packet was not written to %s: %s", path_.c_str(), avError(written).c_str());
}

// ---- audio ----

void ScreenRecorder::feedVoice(const std::uint8_t* payload, std::size_t length)
{
    std::lock_guard<std::mutex> guard(voiceLock_);
    if (!voice_ || stop_ || timeline_.paused())
        return;
    voice_->decode(payload, length);
}

void ScreenRecorder::onCaptureData(const void* data, int len, void* self)
{
    auto* recorder = static_cast<ScreenRecorder*>(self);
    if (len > 0)
        recorder->onAudio(data, static_cast<std::size_t>(len), recorder->captureFormat_);
}

void ScreenRecorder::onAudio(const void* data, std::size_t bytes, const PcmFormat& format)
{
    if (stop_ || timeline_.paused())
        return;
    const auto write = [this](const EncodedPacket& p) { writeAudioPacket(p); };
    std::lock_guard<std::mutex> guard(audioLock_);
    // Sound that starts late (a sound device still waking up, a phone that
    // begins its voice after the start) begins where it arrived; voice that
    // queued up while the recording opened, or sound that piles up after a
    // resume, does not push the track ahead of the picture.
    const SoundPlacement place = placeSound(audio_.positionUs(), AudioTrackEncoder::durationUs(bytes, format),
                                            timeline_.elapsedUs(now()), !audioPlaced_);
    const std::size_t frameBytes = static_cast<std::size_t>(format.frameBytes());
    if (frameBytes == 0 || format.sampleRate <= 0)
        return;
    const std::size_t skip =
        std::min(bytes, static_cast<std::size_t>(av_rescale(place.skipUs, format.sampleRate, 1000000)) * frameBytes);
    if (skip >= bytes - bytes % frameBytes)
        return;
    audio_.pushSilence(place.silenceUs, write);
    audio_.push(static_cast<const std::uint8_t*>(data) + skip, bytes - skip, format, write);
    audioPlaced_ = true;
}

void ScreenRecorder::keepAudioUp(std::int64_t clockUs)
{
    std::lock_guard<std::mutex> guard(audioLock_);
    // Before the first sound too: a track left empty until then would have
    // the whole quiet to fill when the first words come, on the phone's
    // thread and with this thread waiting. A paused track stands still.
    if (timeline_.paused())
        return;
    audio_.pushSilence(keepUpSilenceUs(audio_.positionUs(), timeline_.elapsedUs(clockUs)),
                       [this](const EncodedPacket& p) { writeAudioPacket(p); });
}
