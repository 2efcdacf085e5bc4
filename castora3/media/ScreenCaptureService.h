// ScreenCaptureService: the process-wide screen grabber. The two live streams
// and the recorder subscribe with the frame rate they want; one capture thread
// copies the primary screen into one shared BGRA frame at the highest rate
// asked for (never below 5 per second), and each reader takes the current
// frame under the frame lock at its own pace. The frame keeps the size the
// running subscribers took when they came: when the display's mode changes
// under them, the thread opens the screen again and scales the new one into it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bedrock/Bedrock.h"
#include "platform/ScreenSource.h"

// The shared screen copy: 32-bit BGRA, top row first.
struct CaptureFrame {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int lineSize = 0;
};

class ScreenCaptureService {
public:
    static constexpr float kMinRate = 5.0f;

    static ScreenCaptureService* instance();
    static void destroy();

    // Services for tests take their screen from the given factory.
    explicit ScreenCaptureService(plat::ScreenSourceFactory factory = {});
    ~ScreenCaptureService();
    ScreenCaptureService(const ScreenCaptureService&) = delete;
    ScreenCaptureService& operator=(const ScreenCaptureService&) = delete;

    // Subscribes at the given rate; the id is unique for the process's life.
    // Without a screen, or without a thread to capture it, the subscription
    // is still made but width and height read 0: the subscriber gives up.
    std::uint64_t start(float rate);
    // Ends one subscription; an id that is not subscribed changes nothing.
    void stop(std::uint64_t id);

    // Every reader copies or converts the pixels between these two calls.
    const CaptureFrame& lockFrame();
    void unlockFrame();

    int width() const;
    int height() const;
    bool isRunning() const { return running_.load(); }
    float rate() const { return rate_.load(); }
    int subscriberCount() const;

    // How often a capture that keeps succeeding asks whether the screen still
    // has the size and place its source was opened for.
    static constexpr std::int64_t kModeCheckMs = 1000;

    // Capture period for a rate: 1000 / rate milliseconds, cut toward zero.
    static std::int64_t periodMs(float rate);
    // What is left of the period after a round that took elapsedMs.
    static std::int64_t restOfPeriodMs(float rate, std::int64_t elapsedMs);

private:
    std::unique_ptr<plat::ScreenSource> openSource(std::string* error) const;
    // The capture thread's own; frameWidth and frameHeight are the frame's
    // size, which stays the same while the thread runs.
    void captureThread(int frameWidth, int frameHeight);
    bool reopenSource(bool wasReadable, bool& reopenFailing);
    void copyIntoFrame(int frameWidth, int frameHeight);
    float highestRate() const;  // under subscriberLock_
    void stopCapture();         // under subscriberLock_

    plat::ScreenSourceFactory factory_;

    // Lock order: subscriberLock_ before frameLock_; nothing else is taken
    // while frameLock_ is held.
    mutable bedrock::MyMutex subscriberLock_;  // the map, the count, the thread, the frame's allocation
    bedrock::MyMutex frameLock_;               // the frame's pixels

    std::thread thread_;
    // The capture thread's alone while it runs; start and stopCapture set and
    // drop it only while no thread runs.
    std::unique_ptr<plat::ScreenSource> source_;
    // The capture thread's: the new screen scaled to the frame's size, made
    // outside the frame lock.
    std::vector<std::uint8_t> scaled_;
    std::map<std::uint64_t, float> subscribers_;
    std::uint64_t nextId_ = 1;
    CaptureFrame frame_;
    std::atomic<float> rate_{kMinRate};
    std::atomic<bool> stopFlag_{true};
    std::atomic<bool> running_{false};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};

    // Lets a stop end the capture thread's sleep at once.
    std::mutex wakeLock_;
    std::condition_variable wake_;
};
