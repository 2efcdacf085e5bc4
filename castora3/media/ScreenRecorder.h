// ScreenRecorder: records the PC screen to an MP4 file for the controlling
// phone. The video is H.264 from the shared screen capture, with an optional
// watermark in the top-right corner; the one AAC audio track carries the
// phone's own voice, or else the PC's sound (the "Loopback" device, with a
// silent output keeping the sound device running), or else the first
// microphone or line input that opens. A recording without any sound source
// does not start. Pause and resume leave the paused time out of both tracks;
// the sound sits on the picture's clock where it arrived, and the two tracks
// end together. The file is written as fragments, so whatever ends the
// recording, what is on the disk plays up to its last key frame; a write
// that fails ends the recording at once. RecordingFinisher's thread makes
// each fragment durable as it is written and, after a normal stop, gives the
// file its index at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioDeviceInfo.h"
#include "AudioTrackEncoder.h"
#include "RecordTimeline.h"
#include "RecordingFile.h"
#include "RecordingFinisher.h"
#include "ScreenEncoder.h"
#include "Watermark.h"
#include "platform/AudioCapture.h"

struct AVFormatContext;
struct AVStream;
class AudioInputInterface;
class PcmPlayer;
class ScreenCaptureService;
class VoiceDecoder;

// What one recording runs with, from SET/RECORD_FRAME_RATE and
// SET/RECORD_QUALITY and the screen's size.
struct RecordParameters {
    int fps = 10;
    int quality = 1;

    static RecordParameters fromSettings(int frameRateSetting, int qualitySetting);
    // factor[quality] x width x height bits a second, cut toward zero.
    std::int64_t bitRate(int screenWidth, int screenHeight) const;
};

class ScreenRecorder {
public:
    // Where a recording's sound comes from (for the log and the tests).
    enum class AudioSource { NoSound, Voice, Loopback, CaptureDevice };

    struct Environment {
        ScreenCaptureService* capture = nullptr;
        std::shared_ptr<plat::AudioCapture> audioCapture;
        // An opened and not yet started silent output, or null when none
        // opens; unset: a PcmPlayer on the default sound device.
        std::function<std::unique_ptr<PcmPlayer>()> openSilenceOutput;
        // Monotonic microseconds; unset: the codec library's clock.
        std::function<std::int64_t()> clockUs;
        // The file takes no more than this many bytes, as on a full disk
        // (the tests' stand-in for one; they may move it while recording);
        // null: no limit.
        std::shared_ptr<const std::atomic<std::int64_t>> writeLimitBytes;
        // The recordings' disk: its room, its syncs and the reserve a
        // rewrite leaves; unset members are the system's.
        RecordingDisk disk;
    };

    static constexpr int kSilenceChunkFrames = 4096;

    explicit ScreenRecorder(Environment environment);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Opens the file and everything a recording needs. False, with a log
    // line, when a recording runs or any step fails; all that was set up is
    // undone then, and a file this call made is removed.
    bool open(const std::string& path, bool voice, const RecordParameters& parameters);
    // Loads the watermark for the next start; false (no watermark) when the
    // picture does not load or is not smaller than the screen both ways.
    bool loadWatermark(const std::string& path);
    // Starts the open recording: false without one, or when the system
    // refuses the video thread (the open is undone then, as a failed open).
    bool start();
    // open, loadWatermark and start as one step: a stop from another thread
    // cannot fall between them. True when the recording runs.
    bool record(const std::string& path, bool voice, const RecordParameters& parameters,
                const std::string& watermarkPath);
    // Ends the recording and finishes the file; safe when nothing records.
    // False when the recording could not be written to its end (the file
    // keeps what was written up to its last whole fragment), and for the
    // first stop after a recording that a failed write ended: that is the
    // failed recording's stop, wherever it falls against the end.
    bool stop();
    // Act on the flags whether or not a recording runs.
    void pause();
    void resume();
    // Stops and refuses every later open: the capture service is about to go.
    // A finished recording still being rewritten stays as it was written.
    void shutdown();
    // Called, from a thread of the recorder's, when a write failed and the
    // recording has been ended because of it; a stop that meets the failure
    // reports it by its result instead.
    void setFailureHandler(std::function<void()> handler);
    // Returns when the disk's work that can be done now is done: every
    // fragment durable, and every finished recording rewritten or left as
    // written (or waiting for the running recording to end).
    void waitFinished() { finisher_.wait(); }

    // The phone's voice (MsgVoiceData); dropped unless a voice recording runs
    // unpaused.
    void feedVoice(const std::uint8_t* payload, std::size_t length);

    bool isRecording() const;
    bool isPaused() const { return timeline_.paused(); }
    AudioSource audioSource() const;
    bool hasSilenceOutput() const;
    bool hasWatermark() const;
    // What the audio track holds, encoded or buffered, and the most its
    // buffer held at once, for the tests and the benchmark.
    std::int64_t audioTrackUs() const;
    std::size_t audioBufferPeakBytes() const;

private:
    bool openLocked(const std::string& path, bool voice, const RecordParameters& parameters);
    bool loadWatermarkLocked(const std::string& path);
    bool startLocked();
    bool stopLocked();
    void finishFile();
    void failRecording(const std::string& why);
    void endFailedRecording();
    void joinEnder();
    bool openVideo(const RecordParameters& parameters, std::string& why);
    bool chooseAudioSource(bool voice);
    bool openCaptureSource(const AudioDeviceInfo& device, bool loopback);
    bool openAudioTrack(std::string& why);
    bool openFile(const std::string& path, std::string& why);
    void releaseSources();
    void closeContainer();
    void removeFile();
    void closeTracksAndCapture();
    void failOpen(const std::string& why);

    void videoThread();
    bool takePicture(bool marked, std::vector<std::uint8_t>& copy);
    bool waitOrStop(std::int64_t us);
    void onAudio(const void* data, std::size_t bytes, const PcmFormat& format);
    void keepAudioUp(std::int64_t clockUs);
    static void onCaptureData(const void* data, int len, void* self);
    void writeVideoPacket(const EncodedPacket& packet);
    void writeAudioPacket(const EncodedPacket& packet);
    void writePacket(const EncodedPacket& packet, AVStream* stream, EncoderTimeBase from);
    std::int64_t now() const;

    Environment env_;

    // Lock order: controlLock_, then voiceLock_, then audioLock_, then
    // writeLock_; the capture frame lock is taken with none of them held but
    // controlLock_ (the video thread takes audioLock_, writeLock_ and the
    // frame lock, never the frame lock with another). The video thread and
    // the audio capture thread never take controlLock_, so stop may join
    // them while holding it. The finisher's own lock comes after all of
    // these and is held for no disk work, so asking it for a sync never
    // waits for the disk.
    mutable std::mutex controlLock_;  // open, start, stop, pause, resume; the sources and the container
    std::mutex voiceLock_;            // the voice decoder, against feedVoice
    // The audio track and audioPlaced_: the sound source feeds it, and the
    // video thread keeps it up with the clock while no sound comes.
    mutable std::mutex audioLock_;
    std::mutex writeLock_;  // every packet written to the container
    // Taken alone: guards ender_ (moved out before a join) and failureHandler_.
    std::mutex enderLock_;

    bool shutDown_ = false;
    AVFormatContext* container_ = nullptr;
    RecordingFile file_;
    RecordingFinisher finisher_;
    std::string path_;  // set by the open, before any writer runs
    // A failed write ended the last recording and no stop has answered for
    // it yet (guarded by controlLock_).
    bool failureUnanswered_ = false;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    ScreenEncoder video_;
    AudioTrackEncoder audio_;
    std::uint64_t captureId_ = 0;
    bool subscribed_ = false;
    int width_ = 0;   // the capture size
    int height_ = 0;
    int fps_ = 10;

    AudioSource source_ = AudioSource::NoSound;
    std::unique_ptr<AudioInputInterface> captureSource_;
    PcmFormat captureFormat_;
    std::unique_ptr<VoiceDecoder> voice_;
    std::unique_ptr<PcmPlayer> silence_;
    Watermark watermark_;

    std::thread videoThread_;
    std::atomic<bool> stop_{true};
    // The clock when the stop was asked (set with stop_, under wakeLock_),
    // and where the video ends, in microseconds of the recording (written by
    // the video thread, read after the join).
    std::int64_t stopClockUs_ = 0;
    std::int64_t videoEndUs_ = 0;
    RecordTimeline timeline_;
    // The first sound of a recording has been placed on its clock (guarded
    // by audioLock_; reset before the producers start).
    bool audioPlaced_ = false;
    std::atomic<bool> writeErrorLogged_{false};
    // A write failed: nothing more is written, and the recording ends (by
    // the ender, or by a stop under way, which reports it).
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopping_{false};
    std::thread ender_;
    std::function<void()> failureHandler_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
};
