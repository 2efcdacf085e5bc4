// MediaPlayer: FFmpeg 5.1 demultiplexing and decoding, SDL output through the
// video view and the sound output (see MediaPlayer.h).
#include "MediaPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QWheelEvent>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "AvError.h"
#include "CVideoStatic.h"
#include "PcmPlayer.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/TcpServer.h"
#include "platform/CursorDisplay.h"
#include "platform/Input.h"
#include "platform/PointerPixels.h"
#include "ui/WindowMessages.h"

namespace {

// What a link may use, and nothing else (no local devices, no pipes).
constexpr char kLinkProtocols[] = "file,http,https,tcp,tls,udp,rtp,rtsp,rtmp,hls,crypto,httpproxy";
constexpr std::size_t kMaxUrlBytes = 2048;  // with the terminating zero

// The phone's live video: codec index -> decoder.
constexpr AVCodecID kLiveCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_VP8, AV_CODEC_ID_HEVC};

std::int64_t nowUs()
{
    return av_gettime_relative();
}

bool isMp3Name(const std::wstring& name)
{
    const auto dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    std::wstring extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](wchar_t c) { return std::towupper(c); });
    return extension == L"MP3";
}

// FFmpeg reads a name with no scheme before a ':' as a local path, and so a
// name after "file:". Such a name must be a regular file: a pipe's open waits
// in the kernel for a writer, out of the interrupt callback's reach, and would
// hold the user interface for good; a device would be read without end.
bool isLocalNameOfNoRegularFile(const std::string& url, std::string& path)
{
    static constexpr std::string_view kSchemeChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    const std::size_t schemeEnd = url.find_first_not_of(kSchemeChars);
    const bool hasScheme = schemeEnd != std::string::npos && schemeEnd > 0 && url[schemeEnd] == ':';
    if (hasScheme && url.compare(0, 5, "file:") != 0)
        return false;
    path = hasScheme ? url.substr(5) : url;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Pictures past this size are refused, as photos are: a small file can claim
// a picture that takes gigabytes once decoded.
constexpr std::int64_t kMaxPicturePixels = 64LL * 1024 * 1024;

// Reads the streams' parameters with every decoder held to the picture bound
// (the probe decodes a first picture too).
int findStreamInfo(AVFormatContext* input)
{
    std::vector<AVDictionary*> options(input->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        av_dict_set_int(&streamOptions, "max_pixels", kMaxPicturePixels, 0);
    const int result = avformat_find_stream_info(input, options.empty() ? nullptr : options.data());
    for (AVDictionary*& streamOptions : options)
        av_dict_free(&streamOptions);
    return result;
}

// No size means the probe could not decode a first picture (it may have been
// past the bound).
bool showableSize(const AVCodecParameters& parameters)
{
    return parameters.width > 0 && parameters.height > 0 &&
           static_cast<std::int64_t>(parameters.width) * parameters.height <= kMaxPicturePixels;
}

AVCodecContext* openStreamDecoder(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    if (avcodec_parameters_to_context(context, stream.codecpar) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    context->pkt_timebase = stream.time_base;
    context->max_pixels = kMaxPicturePixels;
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

// A packet with neither data nor size marks the end: the decoder drains.
bool isDrainMarker(const AVPacket& packet)
{
    return packet.data == nullptr && packet.size == 0;
}

// Hands the packet (null: drain) to the decoder and every picture or sound
// frame it yields to take; a decoder with frames still to give out takes the
// packet once they are out. While keepGoing() holds. False when the decoder
// refused the packet.
bool decodeEach(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame,
                const std::function<void(AVFrame*)>& take, const std::function<bool()>& keepGoing)
{
    for (;;) {
        const int sent = avcodec_send_packet(decoder, packet);
        while (keepGoing() && avcodec_receive_frame(decoder, frame) == 0) {
            take(frame);
            av_frame_unref(frame);
        }
        if (sent != AVERROR(EAGAIN) || !keepGoing())
            return sent >= 0;
    }
}

}  // namespace

// The scaler of one decoding thread, made anew whenever a picture differs in
// size or format from the one it was made for.
struct MediaPlayer::PictureScaler {
    SwsContext* context = nullptr;
    std::vector<std::uint8_t> picture;
    ~PictureScaler() { sws_freeContext(context); }
};

void MediaPlayer::PacketFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void MediaPlayer::FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

bool MediaPlayer::Worker::start(std::function<void()> body)
{
    done_ = std::make_shared<std::atomic<bool>>(false);
    return bedrock::tryStartThread(thread_, [body = std::move(body), done = done_] {
        body();
        *done = true;
    });
}

void MediaPlayer::Worker::join()
{
    if (!thread_.joinable())
        return;
    const auto done = done_;
    plat::waitServingMessages([done] { return done->load(); }, 5);
    thread_.join();
}

MediaPlayer::MediaPlayer(Links links)
    : plat::MessageWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      links_(std::move(links)),
      uiThread_(std::this_thread::get_id()),
      reader_([this](const Json::Value& inner) {
          if (links_.sendToIdentified)
              links_.sendToIdentified(msg::MsgMediaPlayer, inner);
      })
{
    if (!links_.sendToAll) {
        links_.sendToAll = [](const char* className, const Json::Value& inner) {
            if (::TcpServer* server = castora3::appContext().netSrv.load())
                server->sendMessage(className, inner, nullptr, 0, kAllSessions);
        };
    }
    if (!links_.sendToIdentified) {
        links_.sendToIdentified = [](const char* className, const Json::Value& inner) {
            if (::TcpServer* server = castora3::appContext().netSrv.load())
                server->sendToIdentified(className, inner, nullptr, 0);
        };
    }
    if (!links_.screenSize)
        links_.screenSize = [] { return plat::primaryScreenSize(); };

    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    videoView_ = new CVideoStatic(this);
}

MediaPlayer::~MediaPlayer()
{
    stop();
}

// Opening -------------------------------------------------------------------

bool MediaPlayer::openFile(const std::wstring& pathOrUrl)
{
    if (!stopped_)
        stop();
    const std::string url = bedrock::wstr2str(pathOrUrl);
    if (url.empty() || url.size() + 1 > kMaxUrlBytes) {
        bedrock::logout("MediaPlayer: a path or link of %zu bytes cannot be opened", url.size());
        return false;
    }
    if (std::string path; isLocalNameOfNoRegularFile(url, path)) {
        bedrock::logout("MediaPlayer: %s is not a regular file and is not opened", path.c_str());
        return false;
    }
    ++generation_;
    if (!openInput(url))
        return false;
    if (!selectStreams()) {
        closeEverything();
        return false;
    }
    mp3Mode_ = isMp3Name(pathOrUrl) ? 1 : 0;
    // Without a device the file still plays, silently, at its own pace.
    if (audioStream_ >= 0)
        openAudioOutput(true);
    // An MP3's cover picture is not shown: it plays as sound only.
    return startPlayback(videoStream_ >= 0 && !mp3Mode_);
}

bool MediaPlayer::openInput(const std::string& url)
{
    input_ = avformat_alloc_context();
    if (!input_)
        return false;
    input_->interrupt_callback = {&MediaPlayer::interruptCallback, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kLinkProtocols, 0);
    abortIo_ = false;
    openDeadlineMs_ = bedrock::gettime() + kOpenLimitMs;
    opening_ = true;
    int result = avformat_open_input(&input_, url.c_str(), nullptr, &options);  // frees input_ on failure
    av_dict_free(&options);
    if (result >= 0)
        result = findStreamInfo(input_);
    opening_ = false;
    openDeadlineMs_ = 0;
    if (result < 0) {
        bedrock::logout("MediaPlayer: the file or link did not open (%s)", avError(result).c_str());
        avformat_close_input(&input_);
        return false;
    }
    return true;
}

bool MediaPlayer::openStream(const castora3::StreamFileInfo& info)
{
    if (!stopped_)
        stop();
    ++generation_;
    const std::wstring name(info.fileName, wcsnlen(info.fileName, std::size(info.fileName)));
    AVIOContext* io = reader_.open(info.fileSize);
    input_ = io ? avformat_alloc_context() : nullptr;
    if (!input_) {
        bedrock::logout("MediaPlayer: no reader for the phone's file");
        reader_.release();
        return false;
    }
    input_->pb = io;
    input_->flags |= AVFMT_FLAG_CUSTOM_IO;
    input_->interrupt_callback = {&MediaPlayer::interruptCallback, this};
    abortIo_ = false;
    opening_ = true;
    // The phone's silence, not a clock, bounds this open (the reader's patience).
    reader_.setOpening(true);
    int result = avformat_open_input(&input_, nullptr, nullptr, nullptr);
    if (result >= 0)
        result = findStreamInfo(input_);
    reader_.setOpening(false);
    opening_ = false;
    if (result < 0) {
        bedrock::logout("MediaPlayer: the phone's file did not open (%s)", avError(result).c_str());
        avformat_close_input(&input_);
        reader_.release();
        return false;
    }
    if (!selectStreams()) {
        closeEverything();
        return false;
    }
    if (audioStream_ >= 0 && !openAudioOutput(false)) {
        bedrock::logout("MediaPlayer: no sound device for the phone's file");
        closeEverything();
        return false;
    }
    const bool showVideo = videoStream_ >= 0;
    if (showVideo)
        mp3Mode_ = isMp3Name(name) ? 1 : 0;
    return startPlayback(showVideo);
}

bool MediaPlayer::selectStreams()
{
    duration_ = input_->duration != AV_NOPTS_VALUE && input_->duration > 0 ? input_->duration : 0;
    startTime_ = input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0;
    audioStream_ = -1;
    videoStream_ = -1;
    frameRate_ = 0.0;
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        const AVStream& stream = *input_->streams[i];
        const AVMediaType type = stream.codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO && audioStream_ < 0) {
            // A sound that cannot be decoded would hold the clock at 0 and the
            // pictures waiting for it: such a stream is not taken.
            audioCodec_ = openStreamDecoder(stream);
            if (audioCodec_)
                audioStream_ = static_cast<int>(i);
            else
                bedrock::logout("MediaPlayer: no decoder for sound stream %u", i);
        } else if (type == AVMEDIA_TYPE_VIDEO && videoStream_ < 0) {
            videoStream_ = static_cast<int>(i);
            if (!showableSize(*stream.codecpar))
                bedrock::logout("MediaPlayer: picture stream %u of %dx%d cannot be shown (no size or too large)", i,
                                stream.codecpar->width, stream.codecpar->height);
            else if (!(videoCodec_ = openStreamDecoder(stream)))
                bedrock::logout("MediaPlayer: no decoder for picture stream %u", i);
            videoWidth_ = stream.codecpar->width;
            videoHeight_ = stream.codecpar->height;
            if (stream.avg_frame_rate.num != 0 && stream.avg_frame_rate.den != 0)
                frameRate_ = av_q2d(stream.avg_frame_rate);
            else if (stream.duration > 0 && stream.time_base.den != 0)
                frameRate_ = static_cast<double>(stream.nb_frames) / (stream.duration * av_q2d(stream.time_base));
        }
    }
    if (audioStream_ < 0 && !videoCodec_) {
        bedrock::logout("MediaPlayer: nothing to play: no sound or picture stream");
        return false;
    }
    return true;
}

bool MediaPlayer::openAudioOutput(bool silentWhenNoDevice)
{
    pcm_ = std::make_unique<PcmPlayer>();
    const bool opened = pcm_->open(this, &MediaPlayer::fillAudio, kFramesPerChunk) ||
                        (silentWhenNoDevice && pcm_->openOrNull(this, &MediaPlayer::fillAudio, kFramesPerChunk));
    if (!opened)
        pcm_.reset();
    return opened;
}

bool MediaPlayer::startPlayback(bool showVideo)
{
    screen_ = links_.screenSize();
    stopped_ = false;
    paused_ = false;
    audioFlush_ = false;
    videoFlush_ = false;
    videoDrained_ = false;
    pendingSeek_ = kNoSeek;
    audioClock_ = startTime_;
    videoClock_ = startTime_;
    nextAudioUs_ = startTime_;
    displayVideo_ = showVideo;
    playbackStartUs_ = nowUs();
    // With a picture to show, the sound starts with the first picture, so
    // that the two begin in step however long the first decoding takes.
    soundWaitsForPicture_ = pcm_ && showVideo && videoCodec_;
    if (pcm_ && !soundWaitsForPicture_)
        pcm_->start();
    if (showVideo) {
        showFullScreen(true);
        if (!display_.start([this] { displayThread(); }))
            return abandonPlayback("display");
    }
    const std::uint64_t generation = generation_;
    if (!demux_.start([this, generation] { demuxThread(generation); }))
        return abandonPlayback("demux");
    return true;
}

bool MediaPlayer::abandonPlayback(const char* refusedThread)
{
    // As a failed open: the caller reports the failure, so no stop is sent.
    bedrock::logout("MediaPlayer: the system refused the %s thread; nothing plays", refusedThread);
    endPlaybackThreads();
    closeEverything();
    showFullScreen(false);
    videoView_->clear();
    return false;
}

bool MediaPlayer::openLive(int width, int height, int pixelFormat, int codecIndex)
{
    if (!stopped_)
        stop();
    if (codecIndex < 0 || codecIndex >= static_cast<int>(std::size(kLiveCodecs))) {
        bedrock::logout("MediaPlayer: no decoder for live codec %d", codecIndex);
        forgetAnnouncedLive();
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(kLiveCodecs[codecIndex]);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) {
        forgetAnnouncedLive();
        return false;
    }
    context->codec_type = AVMEDIA_TYPE_VIDEO;
    context->width = width;
    context->height = height;
    context->bit_rate = static_cast<std::int64_t>(width) * height * 4;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->has_b_frames = 1;
    // Slices only: frame threads would hold every picture back by a frame each.
    context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        forgetAnnouncedLive();
        return false;
    }
    ++generation_;
    videoCodec_ = context;
    liveBgra_ = pixelFormat & 1;
    frameRate_ = 100.0;
    audioStream_ = -1;
    videoStream_ = -1;
    duration_ = 0;
    startTime_ = 0;
    videoWidth_ = width;
    videoHeight_ = height;
    screen_ = links_.screenSize();
    abortIo_ = false;
    stopped_ = false;
    paused_ = false;
    {
        // Nothing of an earlier session is decoded in this one; what the
        // phone sent since it asked for this one is.
        std::lock_guard<std::mutex> guard(liveLock_);
        takeAnnouncedFrames();
        liveOpen_ = true;
    }
    showFullScreen(true);
    if (!live_.start([this] { liveDecodeThread(); }))
        return abandonPlayback("live");
    return true;
}

// Stop, pause, seek, position -------------------------------------------------

void MediaPlayer::stop()
{
    if (stopped_)
        return;
    endPlaybackThreads();
    closeEverything();
    showFullScreen(false);
    videoView_->clear();
    Json::Value state(Json::objectValue);
    state["state"] = 0;
    links_.sendToAll(msg::MsgMediaPlayState, state);
}

void MediaPlayer::endPlaybackThreads()
{
    stopped_ = true;
    abortIo_ = true;
    {
        std::lock_guard<std::mutex> guard(liveLock_);
        liveOpen_ = false;
    }
    reader_.requestStop();
    {
        std::lock_guard<std::mutex> guard(sleepLock_);
    }
    stopWake_.notify_all();
    demux_.join();
    live_.join();
    display_.join();
}

void MediaPlayer::closeEverything()
{
    // The fill reaches the output through pcm_: it ends before pcm_ changes.
    if (pcm_)
        pcm_->close();  // waits for the output's thread: no fill runs after this
    pcm_.reset();
    videoQueue_.flush();
    audioQueue_.flush();
    {
        std::lock_guard<std::mutex> guard(liveLock_);
        liveFrames_.clear();
        liveBytes_ = 0;
        liveOpen_ = false;
    }
    avcodec_free_context(&audioCodec_);
    avcodec_free_context(&videoCodec_);
    avformat_close_input(&input_);
    reader_.release();
    resampler_.reset();
    pcmLeftover_.resetBuffer();
    audioFlush_ = false;
    videoFlush_ = false;
    mp3Mode_ = 0;
    displayVideo_ = false;
}

void MediaPlayer::setPaused(bool paused)
{
    paused_ = paused;
    if (pcm_)
        pcm_->setPaused(paused);
}

void MediaPlayer::seek(std::int64_t microseconds)
{
    // An input of unknown length cannot be sought.
    if (stopped_ || microseconds < 0 || microseconds >= duration_)
        return;
    pendingSeek_ = microseconds;
}

std::int64_t MediaPlayer::duration()
{
    return duration_;
}

std::int64_t MediaPlayer::position()
{
    if (!input_)
        return 0;
    const std::int64_t clock = audioStream_ >= 0 ? audioClock_.load() : videoStream_ >= 0 ? videoClock_.load() : startTime_;
    std::int64_t position = std::max<std::int64_t>(0, clock - startTime_);
    if (duration_ > 0)
        position = std::min(position, duration_);
    return position;
}

void MediaPlayer::showFullScreen(bool on)
{
    if (on && !shown_) {
        const plat::ScreenSize screen = links_.screenSize();
        setGeometry(0, 0, screen.width, screen.height);
        videoView_->setGeometry(0, 0, screen.width, screen.height);
        show();
        raise();
        activateWindow();
        setFocus();
        plat::cursorDisplay().showCursor(false);
        shown_ = true;
    } else if (!on && shown_) {
        hide();
        plat::cursorDisplay().showCursor(true);
        shown_ = false;
    }
}

std::intptr_t MediaPlayer::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == castora3::WM_MEDIA_STOP) {
        // An end that was posted for an earlier playback leaves this one alone.
        if (wParam == generation_ && !stopped_)
            stop();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

// Data from the phones ------------------------------------------------------------

void MediaPlayer::signalSeekDone()
{
    reader_.signalSeekDone();
}

void MediaPlayer::pushStreamData(const std::uint8_t* data, std::size_t length)
{
    // The reader takes chunks only while a phone's file is open.
    reader_.pushChunk(data, length);
}

void MediaPlayer::announceLive()
{
    std::lock_guard<std::mutex> guard(liveLock_);
    announcedFrames_.clear();
    announcedBytes_ = 0;
    liveAnnounced_ = true;
}

void MediaPlayer::takeAnnouncedFrames()
{
    liveFrames_ = std::move(announcedFrames_);
    liveBytes_ = announcedBytes_;
    announcedFrames_.clear();
    announcedBytes_ = 0;
    liveAnnounced_ = false;
}

void MediaPlayer::forgetAnnouncedLive()
{
    std::lock_guard<std::mutex> guard(liveLock_);
    announcedFrames_.clear();
    announcedBytes_ = 0;
    liveAnnounced_ = false;
}

void MediaPlayer::pushLiveFrame(const std::uint8_t* data, std::size_t length)
{
    if ((!liveOpen_ && !liveAnnounced_) || !data || length == 0 || length > static_cast<std::size_t>(INT32_MAX))
        return;
    OwnedPacket packet(av_packet_alloc());
    // av_new_packet zeroes the padding behind the data that decoders read.
    if (!packet || av_new_packet(packet.get(), static_cast<int>(length)) < 0)
        return;
    std::memcpy(packet->data, data, length);
    if (liveFrameMade_)
        liveFrameMade_();
    // Checked again where it is queued: a stop may have come since, and its
    // frame must not wait for the next live session.
    std::lock_guard<std::mutex> guard(liveLock_);
    if (!liveOpen_ && !liveAnnounced_)
        return;
    auto& queue = liveAnnounced_ ? announcedFrames_ : liveFrames_;
    std::int64_t& bytes = liveAnnounced_ ? announcedBytes_ : liveBytes_;
    if (bytes + static_cast<std::int64_t>(length) > kMaxQueuedBytes) {
        bedrock::logout("MediaPlayer: a live frame of %zu bytes dropped, %lld bytes wait already", length,
                        static_cast<long long>(bytes));
        return;
    }
    bytes += static_cast<std::int64_t>(length);
    queue.push_back(std::move(packet));
}

std::size_t MediaPlayer::liveFramesWaiting()
{
    std::lock_guard<std::mutex> guard(liveLock_);
    return liveFrames_.size();
}

// Threads -----------------------------------------------------------------------

void MediaPlayer::sleepUnlessStopped(std::int64_t microseconds)
{
    if (microseconds <= 0)
        return;
    std::unique_lock<std::mutex> guard(sleepLock_);
    stopWake_.wait_for(guard, std::chrono::microseconds(microseconds), [this] { return stopped_.load(); });
}

int MediaPlayer::interruptCallback(void* player)
{
    auto* self = static_cast<MediaPlayer*>(player);
    if (self->abortIo_)
        return 1;
    if (self->opening_) {
        // The open runs on the user-interface thread: other threads' sends to
        // its windows still run, and a file or link that will not open in
        // time gives up.
        if (std::this_thread::get_id() == self->uiThread_)
            plat::serveSentMessages();
        const std::int64_t deadline = self->openDeadlineMs_;
        if (deadline != 0 && bedrock::gettime() > deadline) {
            bedrock::logout("MediaPlayer: the open took longer than %d ms", kOpenLimitMs);
            return 1;
        }
    }
    return 0;
}

std::int64_t MediaPlayer::toMicroseconds(std::int64_t timestamp, int streamIndex) const
{
    return av_rescale_q(timestamp, input_->streams[streamIndex]->time_base, AVRational{1, 1000000});
}

void MediaPlayer::demuxThread(std::uint64_t generation)
{
    std::int64_t byteLimit = kMaxQueuedBytes;
    // An MP3 with a cover keeps its picture queue short; its sound is read
    // ahead only as far as twice its bit rate.
    if (mp3Mode_ && audioCodec_ && audioCodec_->bit_rate > 0)
        byteLimit = 2 * audioCodec_->bit_rate;
    OwnedPacket packet(av_packet_alloc());
    // At the end of the input the thread stays: it watches the queues drain
    // and still serves a seek back, which takes the input up again.
    bool atEnd = false;
    bool endPosted = false;
    while (packet && !stopped_) {
        if (performPendingSeek()) {
            atEnd = false;
            endPosted = false;
        }
        if (!paused_ && !atEnd) {
            const ReadResult read = readOnePacket(packet.get(), byteLimit);
            if (read == ReadResult::Read)
                continue;
            if (read == ReadResult::End) {
                atEnd = true;
                pushDrainMarkers();
            }
        }
        if (atEnd && !endPosted && playedOut()) {
            plat::postMessage(id(), castora3::WM_MEDIA_STOP, generation, 0);
            endPosted = true;
        }
        sleepUnlessStopped(20000);
    }
}

MediaPlayer::ReadResult MediaPlayer::readOnePacket(AVPacket* packet, std::int64_t byteLimit)
{
    const bool wantAudio = audioStream_ >= 0 && audioQueue_.count() < kMaxAudioPackets;
    const bool wantVideo = displayVideo_ && videoQueue_.count() < kMaxVideoPackets;
    if (!(wantAudio || wantVideo) || audioQueue_.bytes() + videoQueue_.bytes() >= byteLimit)
        return ReadResult::Full;
    const int result = av_read_frame(input_, packet);
    if (result == AVERROR(EAGAIN))
        return ReadResult::Full;
    if (result < 0) {
        if (result != AVERROR_EOF && !stopped_)
            bedrock::logout("MediaPlayer: reading stopped (%s)", avError(result).c_str());
        return ReadResult::End;
    }
    if (packet->stream_index == audioStream_)
        audioQueue_.push(packet);
    else if (packet->stream_index == videoStream_ && displayVideo_)
        videoQueue_.push(packet);
    av_packet_unref(packet);
    return ReadResult::Read;
}

bool MediaPlayer::performPendingSeek()
{
    // The request stays visible until the queues hold only the new place:
    // sound and pictures wait while one is pending (seekPending).
    const std::int64_t target = pendingSeek_.load();
    if (target == kNoSeek)
        return false;
    const int result = av_seek_frame(input_, -1, startTime_ + target, AVSEEK_FLAG_ANY);
    if (result < 0) {
        bedrock::logout("MediaPlayer: seek to %lld us failed (%s)", static_cast<long long>(target),
                        avError(result).c_str());
        clearSeek(target);
        return false;
    }
    if (audioStream_ >= 0) {
        audioQueue_.flush();
        audioRestartUs_ = startTime_ + target;
        audioFlush_ = true;
    }
    if (videoStream_ >= 0) {
        videoQueue_.flush();
        videoFlush_ = true;
        videoDrained_ = false;
    }
    clearSeek(target);
    return true;
}

void MediaPlayer::clearSeek(std::int64_t done)
{
    // A newer request that came in meanwhile stays pending.
    pendingSeek_.compare_exchange_strong(done, kNoSeek);
}

bool MediaPlayer::seekPending() const
{
    return pendingSeek_.load() != kNoSeek;
}

void MediaPlayer::pushDrainMarkers()
{
    // Empty packets tell the decoders to give out what they still hold.
    OwnedPacket marker(av_packet_alloc());
    if (marker && audioStream_ >= 0)
        audioQueue_.push(marker.get());
    if (marker && displayVideo_)
        videoQueue_.push(marker.get());
}

bool MediaPlayer::playedOut() const
{
    // The sound is done when its queue is; a video shows its last pictures too.
    const bool soundDone = audioQueue_.count() == 0;
    const bool picturesDone = !displayVideo_ || (videoDrained_ && videoQueue_.count() == 0);
    return soundDone && picturesDone;
}

void MediaPlayer::displayThread()
{
    const std::int64_t frameDuration = frameDurationUs(frameRate_);
    OwnedPacket packet(av_packet_alloc());
    AVFrame* frame = av_frame_alloc();
    PictureScaler scaler;
    PictureTimetable timetable(frameDuration);
    while (packet && frame && !stopped_) {
        // A picture that does not come in time holds the sound no longer.
        if (soundWaitsForPicture_ && nowUs() - playbackStartUs_ > kFirstPictureWaitUs)
            startSound();
        if (paused_ || seekPending()) {
            timetable.restart();
            sleepUnlessStopped(20000);
            continue;
        }
        if (!videoQueue_.pop(packet.get())) {
            sleepUnlessStopped(frameDuration);
            continue;
        }
        const bool drain = isDrainMarker(*packet);
        if (videoFlush_.exchange(false) && videoCodec_) {
            avcodec_flush_buffers(videoCodec_);
            timetable.restart();
        }
        if (videoCodec_) {
            decodeEach(videoCodec_, drain ? nullptr : packet.get(), frame,
                       [&](AVFrame* picture) { showVideoFrame(scaler, picture, timetable, frameDuration); },
                       [this] { return !stopped_; });
            if (drain)
                avcodec_flush_buffers(videoCodec_);
        }
        av_packet_unref(packet.get());
        if (drain)
            videoDrained_ = true;
    }
    av_frame_free(&frame);
    if (videoCodec_)
        avcodec_flush_buffers(videoCodec_);
    bedrock::logout("dispProc returned");
}

void MediaPlayer::showVideoFrame(PictureScaler& scaler, AVFrame* frame, PictureTimetable& timetable,
                                 std::int64_t frameDuration)
{
    // A picture without a time stamp follows the one before it.
    const std::int64_t stamp = frame->best_effort_timestamp;
    const std::int64_t videoUs =
        stamp != AV_NOPTS_VALUE ? toMicroseconds(stamp, videoStream_) : videoClock_.load() + frameDuration;
    videoClock_ = videoUs;
    std::optional<std::int64_t> diff;
    if (const auto soundUs = soundNowUs())
        diff = videoUs - *soundUs;
    const FramePace pace = timetable.next(nowUs(), diff, lastHandOverUs_);
    if (!pace.trace.empty()) {
        std::fputs(pace.trace.c_str(), stdout);
        std::fflush(stdout);
    }
    sleepUnlessStopped(pace.sleepUs);
    const std::int64_t handOverStart = nowUs();
    present(scaler, frame, AV_PIX_FMT_BGRA);
    lastHandOverUs_ = nowUs() - handOverStart;
    startSound();
    if (paceObserver_) {
        std::optional<std::int64_t> shownDiff;
        if (const auto soundUs = soundNowUs())
            shownDiff = videoUs - *soundUs;
        paceObserver_({videoUs, diff, shownDiff, pace.trace});
    }
}

std::optional<std::int64_t> MediaPlayer::soundNowUs() const
{
    if (audioStream_ < 0 || !pcm_)
        return std::nullopt;
    // The media time and the latency of one and the same chunk: a clock read
    // apart from the latency could be the next chunk's while the latency is
    // still the last one's, a whole chunk off. Until the first chunk of
    // sound has been filled the clock stands at the start.
    const PcmPlayer::StampedLatency heard = pcm_->stampedLatency(startTime_);
    return heard.stamp - static_cast<std::int64_t>(heard.latency * 1000000.0);
}

void MediaPlayer::startSound()
{
    if (soundWaitsForPicture_.exchange(false))
        pcm_->start();
}

void MediaPlayer::liveDecodeThread()
{
    // The view shows B, G, R, A: with the format bit 0 the phone gets its red
    // and blue swapped, as it asked.
    const AVPixelFormat output = liveBgra_ ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    AVFrame* frame = av_frame_alloc();
    PictureScaler scaler;
    while (frame && !stopped_) {
        OwnedPacket packet;
        {
            std::lock_guard<std::mutex> guard(liveLock_);
            if (!liveFrames_.empty()) {
                packet = std::move(liveFrames_.front());
                liveFrames_.pop_front();
                liveBytes_ -= packet->size;
            }
        }
        if (!packet) {
            sleepUnlessStopped(10000);
            continue;
        }
        decodeEach(videoCodec_, packet.get(), frame, [&](AVFrame* picture) { present(scaler, picture, output); },
                   [this] { return !stopped_; });
    }
    av_frame_free(&frame);
}

void MediaPlayer::present(PictureScaler& scaler, AVFrame* frame, int outputFormat)
{
    videoWidth_ = frame->width;
    videoHeight_ = frame->height;
    // No scaler before a picture has a size.
    const FittedSize out = fitToScreen(frame->width, frame->height, screen_.width, screen_.height);
    if (out.width <= 0 || out.height <= 0)
        return;
    scaler.context = sws_getCachedContext(scaler.context, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), out.width, out.height,
                                          static_cast<AVPixelFormat>(outputFormat), SWS_FAST_BILINEAR, nullptr,
                                          nullptr, nullptr);
    if (!scaler.context)
        return;
    const std::size_t bytes = static_cast<std::size_t>(out.width) * out.height * 4;
    scaler.picture.resize(bytes);
    std::uint8_t* planes[4] = {scaler.picture.data(), nullptr, nullptr, nullptr};
    int strides[4] = {out.width * 4, 0, 0, 0};
    sws_scale(scaler.context, frame->data, frame->linesize, 0, frame->height, planes, strides);
    videoView_->setFrame(out.width, out.height, scaler.picture.data(), static_cast<int>(bytes));
}

// Sound ----------------------------------------------------------------------------

void MediaPlayer::fillAudio(std::uint8_t* dst, int len, void* player)
{
    if (len > 0)
        static_cast<MediaPlayer*>(player)->fill(dst, static_cast<std::size_t>(len));
}

void MediaPlayer::fill(std::uint8_t* dst, std::size_t len)
{
    // Until a seek has cleared the queues, what they hold belongs to the old
    // place: silence, and the clock stands.
    if (seekPending()) {
        std::memset(dst, 0, len);
        return;
    }
    // After a seek, what was left over belongs to the old place, and until
    // the first sound of the new place decodes the clock stands at the target
    // (the demuxer may not have read it yet when the sound resumes).
    if (audioFlush_.exchange(false) && audioCodec_) {
        avcodec_flush_buffers(audioCodec_);
        pcmLeftover_.resetBuffer();
        resampler_.reset();
        nextAudioUs_ = audioRestartUs_.load();
    }
    // What is left over from the last call comes first; the clock then tells
    // the media time of the start of what this call hands out.
    const std::int64_t leftoverUs =
        static_cast<std::int64_t>(pcmLeftover_.getLen()) * 1000000 / PcmPlayer::kBytesPerSecond;
    std::size_t got = pcmLeftover_.takeData(dst, len);
    std::int64_t callStart = nextAudioUs_;
    bool clockSet = false;
    if (!audioPacket_)
        audioPacket_.reset(av_packet_alloc());
    if (!audioFrame_)
        audioFrame_.reset(av_frame_alloc());
    // A seek that comes in meanwhile is taken up at the top of the next call.
    while (got < len && audioPacket_ && audioFrame_ && audioCodec_ && !audioFlush_ &&
           audioQueue_.pop(audioPacket_.get())) {
        scratch_.resetBuffer();
        decodeAudioPacket(audioPacket_.get(), clockSet, leftoverUs, callStart);
        av_packet_unref(audioPacket_.get());
        const std::size_t n = std::min(len - got, scratch_.getLen());
        if (n > 0)
            std::memcpy(dst + got, scratch_.getBuffer(), n);
        got += n;
        if (scratch_.getLen() > n)
            pcmLeftover_.appendBuffer(scratch_.getBuffer() + n, scratch_.getLen() - n);
    }
    if (got < len) {
        std::memset(dst + got, 0, len - got);
        if (!paused_)
            bedrock::logout("*");
    }
    audioClock_ = callStart;
    pcm_->stampChunk(callStart);
    nextAudioUs_ = callStart + static_cast<std::int64_t>(got) * 1000000 / PcmPlayer::kBytesPerSecond;
    if (soundFilled_)
        soundFilled_(callStart, soundNowUs());
}

void MediaPlayer::decodeAudioPacket(AVPacket* packet, bool& clockSet, std::int64_t leftoverUs,
                                    std::int64_t& callStart)
{
    const bool drain = isDrainMarker(*packet);
    // A packet that does not decode is dropped; silence stands in for it.
    decodeEach(
        audioCodec_, drain ? nullptr : packet, audioFrame_.get(),
        [&](AVFrame* frame) {
            const std::int64_t stamp = frame->best_effort_timestamp;
            if (!clockSet && stamp != AV_NOPTS_VALUE) {
                callStart = toMicroseconds(stamp, audioStream_) - leftoverUs;
                clockSet = true;
            }
            resampler_.convert(*frame, scratch_);
        },
        [] { return true; });
    if (drain)
        avcodec_flush_buffers(audioCodec_);
}

// Input to the phones -------------------------------------------------------------

void MediaPlayer::sendInput(const PlayerInput& input)
{
    // Sound only, or nothing playing: the phone has no picture to point at.
    if (stopped_ || !videoCodec_)
        return;
    // In the display's pixels, as the picture is drawn: the desktop's scaled
    // units would round positions by half a unit and lose the last column.
    const qreal scale = devicePixelRatioF();
    const ShownRect shown = shownRect(qRound(width() * scale), qRound(height() * scale), videoWidth_, videoHeight_);
    if (const auto inner = buildInputEvent(input, shown))
        links_.sendToIdentified(msg::MouseEvent, *inner);
}

PlayerInput MediaPlayer::mouseInput(PlayerInputKind kind, const QMouseEvent* event) const
{
    PlayerInput input;
    input.kind = kind;
    const QPoint at = plat::pointerPixel(*this, *event);
    input.x = at.x();
    input.y = at.y();
    return input;
}

void MediaPlayer::mouseMoveEvent(QMouseEvent* event)
{
    sendInput(mouseInput(PlayerInputKind::MouseMove, event));
}

void MediaPlayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        sendInput(mouseInput(PlayerInputKind::LeftDown, event));
    else if (event->button() == Qt::RightButton)
        sendInput(mouseInput(PlayerInputKind::RightDown, event));
}

void MediaPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        sendInput(mouseInput(PlayerInputKind::LeftUp, event));
    else if (event->button() == Qt::RightButton)
        sendInput(mouseInput(PlayerInputKind::RightUp, event));
}

void MediaPlayer::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        sendInput(mouseInput(PlayerInputKind::LeftDoubleClick, event));
}

void MediaPlayer::wheelEvent(QWheelEvent* event)
{
    std::uint16_t keyState = 0;
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    keyState |= buttons & Qt::LeftButton ? kKeyStateLeftButton : 0;
    keyState |= buttons & Qt::RightButton ? kKeyStateRightButton : 0;
    keyState |= buttons & Qt::MiddleButton ? kKeyStateMiddleButton : 0;
    keyState |= modifiers & Qt::ShiftModifier ? kKeyStateShift : 0;
    keyState |= modifiers & Qt::ControlModifier ? kKeyStateControl : 0;
    PlayerInput input;
    const QPoint at = plat::pointerPixel(*this, *event);
    input.x = at.x();
    input.y = at.y();
    input.keyState = keyState;
    const QPoint delta = event->angleDelta();
    if (delta.y() != 0) {
        input.kind = PlayerInputKind::VerticalWheel;
        input.wheelDelta = delta.y();
        sendInput(input);
    }
    if (delta.x() != 0) {
        // Qt counts a turn to the left as positive; the phones, to the right.
        input.kind = PlayerInputKind::HorizontalWheel;
        input.wheelDelta = -delta.x();
        sendInput(input);
    }
}

void MediaPlayer::keyPressEvent(QKeyEvent* event)
{
    PlayerInput input;
    input.kind = PlayerInputKind::KeyDown;
    input.virtualKey = plat::virtualKeyForKeysym(event->nativeVirtualKey());
    sendInput(input);
}

void MediaPlayer::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats its presses only, as the phones expect.
    if (event->isAutoRepeat())
        return;
    PlayerInput input;
    input.kind = PlayerInputKind::KeyUp;
    input.virtualKey = plat::virtualKeyForKeysym(event->nativeVirtualKey());
    sendInput(input);
}

void MediaPlayer::resizeEvent(QResizeEvent*)
{
    videoView_->setGeometry(rect());
}
