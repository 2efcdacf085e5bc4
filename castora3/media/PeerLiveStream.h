// PeerLiveStream: the live screen stream over the peer connection. Phones ask
// for it with MsgLive; while at least one start is outstanding, one live thread
// encodes the shared screen capture and sends MsgLiveOpen, then every H.264
// packet as MsgLiveData, and MsgLiveClose at the end. The dispatcher calls
// start/stop for MsgLive, sessionRemoved when a phone goes, and clear when the
// controlling phone leaves or the program ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <json/value.h>

#include "bedrock/Bedrock.h"
#include "net/SessionId.h"

class ScreenCaptureService;

// Where the stream goes. kAllSessions means every identified session: phones
// that have not identified themselves never receive the screen.
class LiveMessageSink {
public:
    virtual ~LiveMessageSink() = default;
    // Queues one message; never blocks on the network.
    virtual void sendLiveMessage(const std::string& className, const Json::Value& inner,
                                 const void* payload, std::size_t payloadLen, SessionId target) = 0;
};

// What one stream runs with, from the SET/FRAME_RATE and SET/QUALITY settings.
struct PeerLiveParameters {
    int fps = 5;
    int quality = 0;
    std::int64_t bitRate = 256000;
    int periodMs = 200;
    int gopSize = 40;

    static PeerLiveParameters fromSettings(int frameRateSetting, int qualitySetting);
};

class PeerLiveStream {
public:
    struct Settings {
        int frameRate = 5;
        int quality = 0;
    };
    // Read once at the start of each stream; a change counts from the next one.
    using SettingsReader = std::function<Settings()>;

    PeerLiveStream(LiveMessageSink& sink, ScreenCaptureService& capture, SettingsReader readSettings);
    ~PeerLiveStream();
    PeerLiveStream(const PeerLiveStream&) = delete;
    PeerLiveStream& operator=(const PeerLiveStream&) = delete;

    // MsgLive with a non-zero action from requester.
    void start(SessionId requester);
    // MsgLive with action 0: one viewer fewer; the last one ends the stream
    // and waits for the live thread.
    void stop(SessionId requester);
    // A session went away: the starts it had not stopped are taken back.
    void sessionRemoved(SessionId session);
    // Ends the stream whatever the count (controlling phone gone, shutdown).
    void clear();
    // Program shutdown: ends the stream and refuses every later start, since
    // the capture service is about to go.
    void shutdown();

    int viewerCount() const;
    bool isStreaming() const;
    // The MsgLiveOpen inner object of the current (or last) stream.
    Json::Value cachedHeader() const;

private:
    void liveThread();
    bool runEncoder(const PeerLiveParameters& params, int captureWidth, int captureHeight,
                    std::int64_t& frames, std::int64_t& bytes);
    void announce(const Json::Value& header);
    bool sleepUnlessStopped(std::int64_t ms);
    void send(std::string_view className, const Json::Value& inner, const void* payload,
              std::size_t len, SessionId target);
    void subtract(int starts);  // under liveLock_
    void reapEndedThread();     // under liveLock_
    void endStream();           // under liveLock_

    LiveMessageSink& sink_;
    ScreenCaptureService& capture_;
    SettingsReader readSettings_;

    // Lock order: liveLock_ before headerLock_. The live thread never takes
    // liveLock_, since stop and clear wait for it while holding that lock.
    mutable bedrock::MyMutex liveLock_;  // the thread handle, the count, the starts per session
    std::thread thread_;
    int count_ = 0;
    std::map<SessionId, int> startsBySession_;
    bool shutDown_ = false;

    mutable bedrock::MyMutex headerLock_;  // the cached header and whether it went out
    Json::Value header_{Json::objectValue};
    bool announced_ = false;

    std::atomic<bool> stopFlag_{true};
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};  // the live thread has finished by itself or was told to
    std::mutex wakeLock_;
    std::condition_variable wake_;
};
