// MediaPlayer: the program's full-screen player, owned by the main dialog. It
// plays one source at a time for the phones: a file or link, a file the phone
// serves piece by piece over its connection, or the phone's own live video.
// Opens, stop, pause and seek run on the user-interface thread; a demux
// thread fills one packet queue per stream and, at the end of the input,
// waits for them to play out before it posts the player's stop to itself; the
// display thread paces the pictures against the sound's clock, the sound
// output's fill decodes the sound, and the live thread shows live pictures as
// they come. Key and mouse input on the window goes to the phones as
// "mouse-event".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <json/value.h>

#include "PacketQueue.h"
#include "PcmConverter.h"
#include "PhoneStreamReader.h"
#include "PlayerInput.h"
#include "PlayerPacing.h"
#include "bedrock/Bedrock.h"
#include "platform/MessageWindow.h"
#include "platform/System.h"
#include "ui/ToolWindows.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
class CVideoStatic;
class PcmPlayer;

class MediaPlayer : public plat::MessageWindow, public castora3::MediaPlayerView {
    Q_OBJECT
public:
    static constexpr int kFramesPerChunk = 4096;  // about 93 ms of sound
    static constexpr std::size_t kMaxAudioPackets = 48;
    static constexpr std::size_t kMaxVideoPackets = 32;
    static constexpr std::int64_t kMaxQueuedBytes = 64LL << 20;
    static constexpr int kOpenLimitMs = 15000;  // a file or link with its stream information
    // How long the sound waits for the first picture. A loaded machine takes
    // more than half a second for a first 1080p picture (the decoder's threads
    // start up); a sound that starts without it leaves the pictures behind.
    static constexpr std::int64_t kFirstPictureWaitUs = 2000000;

    // How the player reaches the phones and the screen. Empty members take the
    // program's: the running peer server and the primary screen.
    struct Links {
        std::function<void(const char* className, const Json::Value& inner)> sendToAll;
        std::function<void(const char* className, const Json::Value& inner)> sendToIdentified;
        std::function<plat::ScreenSize()> screenSize;
    };

    explicit MediaPlayer(Links links = {});
    ~MediaPlayer() override;

    // The main dialog's operations (user-interface thread).
    bool openFile(const std::wstring& pathOrUrl) override;
    bool openStream(const castora3::StreamFileInfo& info) override;
    bool openLive(int width, int height, int pixelFormat, int codecIndex) override;
    void stop() override;
    void setPaused(bool paused) override;
    void seek(std::int64_t microseconds) override;
    std::int64_t duration() override;  // 0 when the input does not say
    std::int64_t position() override;
    bool isPlaying() override { return !stopped_; }
    void showFullScreen(bool on);

    // From a phone's receiving thread.
    void signalSeekDone() override;
    void pushStreamData(const std::uint8_t* data, std::size_t length) override;
    void pushLiveFrame(const std::uint8_t* data, std::size_t length) override;
    void announceLive() override;

    // The sound output's fill: decodes queued sound into exactly len bytes.
    static void fillAudio(std::uint8_t* dst, int len, void* player);

    // Benchmarks: what the display thread decided for each picture (its
    // time, its distance from the sound, what it traced). Set while stopped;
    // called on the display thread.
    struct PaceSample {
        std::int64_t videoUs = 0;
        std::optional<std::int64_t> avDiffUs;  // when decided, before the wait
        std::optional<std::int64_t> shownDiffUs;  // when handed to the view
        std::string trace;
    };
    void setPaceObserver(std::function<void(const PaceSample&)> observer) { paceObserver_ = std::move(observer); }
    std::size_t liveFramesWaiting();
    // Tests: called by pushLiveFrame once a frame's copy is made, before it is
    // queued (set while no phone pushes).
    void setLiveFrameMadeHook(std::function<void()> hook) { liveFrameMade_ = std::move(hook); }
    // Tests: called at the end of each fill of the sound output, on its
    // thread, with the media time the chunk being filled starts at and the
    // sound's clock as the display thread reads it at that moment (set while
    // stopped).
    using SoundFilledHook = std::function<void(std::int64_t chunkStartUs, std::optional<std::int64_t> heardUs)>;
    void setSoundFilledHook(SoundFilledHook hook) { soundFilled_ = std::move(hook); }

    CVideoStatic& videoView() { return *videoView_; }
    PhoneStreamReader& reader() { return reader_; }
    bool hasVideoWindow() const { return shown_; }
    std::uint64_t generation() const { return generation_.load(); }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A thread the user-interface thread can wait for while serving the
    // messages other threads send to its windows.
    class Worker {
    public:
        // False, with nothing started, when the system refuses the thread.
        bool start(std::function<void()> body);
        void join();
        bool running() const { return thread_.joinable(); }

    private:
        std::thread thread_;
        std::shared_ptr<std::atomic<bool>> done_;
    };

    struct PacketFree {
        void operator()(AVPacket* packet) const;
    };
    struct FrameFree {
        void operator()(AVFrame* frame) const;
    };
    using OwnedPacket = std::unique_ptr<AVPacket, PacketFree>;
    using OwnedFrame = std::unique_ptr<AVFrame, FrameFree>;
    struct PictureScaler;
    enum class ReadResult { Read, Full, End };

    bool openInput(const std::string& url);
    bool selectStreams();
    bool openAudioOutput(bool silentWhenNoDevice);
    bool startPlayback(bool showVideo);
    bool abandonPlayback(const char* refusedThread);
    void endPlaybackThreads();
    void closeEverything();

    void demuxThread(std::uint64_t generation);
    ReadResult readOnePacket(AVPacket* packet, std::int64_t byteLimit);
    bool performPendingSeek();
    void clearSeek(std::int64_t done);
    bool seekPending() const;
    void pushDrainMarkers();
    bool playedOut() const;
    void displayThread();
    void showVideoFrame(PictureScaler& scaler, AVFrame* frame, PictureTimetable& timetable,
                        std::int64_t frameDuration);
    // The media time the listener hears now; none without sound.
    std::optional<std::int64_t> soundNowUs() const;
    void startSound();
    void liveDecodeThread();
    void fill(std::uint8_t* dst, std::size_t len);
    void decodeAudioPacket(AVPacket* packet, bool& clockSet, std::int64_t leftoverUs, std::int64_t& callStart);
    // Scales a decoded picture to fit the screen and hands it to the video view.
    void present(PictureScaler& scaler, AVFrame* frame, int outputFormat);

    void sleepUnlessStopped(std::int64_t microseconds);
    static int interruptCallback(void* player);
    std::int64_t toMicroseconds(std::int64_t timestamp, int streamIndex) const;
    void sendInput(const PlayerInput& input);
    PlayerInput mouseInput(PlayerInputKind kind, const QMouseEvent* event) const;

    Links links_;
    std::function<void(const PaceSample&)> paceObserver_;
    std::function<void()> liveFrameMade_;
    SoundFilledHook soundFilled_;
    CVideoStatic* videoView_ = nullptr;  // child window, owned by Qt
    const std::thread::id uiThread_;

    // Set on the user-interface thread while no playback thread runs; read by
    // the playback threads while they run.
    AVFormatContext* input_ = nullptr;
    AVCodecContext* videoCodec_ = nullptr;
    AVCodecContext* audioCodec_ = nullptr;
    int videoStream_ = -1;
    int audioStream_ = -1;
    bool displayVideo_ = false;
    int mp3Mode_ = 0;
    std::int64_t duration_ = 0;
    std::int64_t startTime_ = 0;
    double frameRate_ = 0.0;
    int liveBgra_ = 0;
    plat::ScreenSize screen_;
    std::unique_ptr<PcmPlayer> pcm_;
    bool shown_ = false;

    Worker demux_, display_, live_;
    PacketQueue videoQueue_, audioQueue_;
    PhoneStreamReader reader_;

    // Used by the sound output's fill alone.
    PcmConverter resampler_;
    bedrock::MyBuffer pcmLeftover_;
    bedrock::MyBuffer scratch_;
    OwnedPacket audioPacket_;
    OwnedFrame audioFrame_;
    std::int64_t nextAudioUs_ = 0;

    std::atomic<std::int64_t> audioClock_{0};
    std::atomic<std::int64_t> videoClock_{0};
    std::atomic<int> videoWidth_{0};
    std::atomic<int> videoHeight_{0};
    static constexpr std::int64_t kNoSeek = INT64_MIN;
    std::atomic<std::int64_t> pendingSeek_{kNoSeek};
    std::atomic<bool> stopped_{true};
    std::atomic<bool> paused_{false};
    std::atomic<std::int64_t> audioRestartUs_{0};  // written before audioFlush_ is set
    std::atomic<bool> audioFlush_{false};
    std::atomic<bool> videoFlush_{false};
    std::atomic<bool> videoDrained_{false};
    std::atomic<bool> opening_{false};
    std::atomic<bool> abortIo_{false};  // ends FFmpeg's blocking calls at a stop
    std::atomic<bool> soundWaitsForPicture_{false};
    std::int64_t playbackStartUs_ = 0;  // set before the playback threads start
    std::int64_t lastHandOverUs_ = 0;   // the display thread's alone
    std::atomic<std::int64_t> openDeadlineMs_{0};
    std::atomic<std::uint64_t> generation_{0};

    // Wakes the playback threads' sleeps at a stop.
    std::mutex sleepLock_;
    std::condition_variable stopWake_;

    // The phone's live pictures; liveLock_ guards the queues and their byte
    // counts, and liveOpen_ and liveAnnounced_ change under it, so no frame
    // is queued once both are false. Frames of a session announced but not
    // yet opened wait apart, where the decoder of an earlier one never sees
    // them and its stop never drops them.
    std::mutex liveLock_;
    std::deque<OwnedPacket> liveFrames_;
    std::int64_t liveBytes_ = 0;
    std::deque<OwnedPacket> announcedFrames_;
    std::int64_t announcedBytes_ = 0;
    std::atomic<bool> liveOpen_{false};
    std::atomic<bool> liveAnnounced_{false};
    void takeAnnouncedFrames();  // under liveLock_
    void forgetAnnouncedLive();
};
