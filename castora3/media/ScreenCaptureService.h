// ScreenCaptureService: the process-wide screen grabber. The two live streams
// and the recorder subscribe with the frame rate they want; one capture thread
// copies the primary screen into one shared BGRA frame at the highest rate
// asked for (never below 5 per second), and each reader takes the current
// frame under the frame lock at its own pace. The frame keeps the size the
// running subscribers took when they came: when the display's mode changes
// under them, the thread opens the screen again and scales the new one into it.
// When the display has gone, the thread stops capturing and opens nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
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
    // How long a stop waits for the capture thread. One that is still inside
    // a call on the display then (a display that has gone answers no more)
    // is logged and left to the process's exit: the program's end never
    // waits on the X library without bound.
    static constexpr std::chrono::milliseconds kStopLimit{3000};

    struct Timing {
        std::function<std::int64_t()> clock;  // milliseconds; bedrock::gettime when empty
        std::chrono::milliseconds stopLimit = kStopLimit;
    };

    static ScreenCaptureService* instance();
    static void destroy();

    // Services for tests take their screen from the given factory, and may
    // bring their own clock and stop limit.
    explicit ScreenCaptureService(plat::ScreenSourceFactory factory = {});
    ScreenCaptureService(plat::ScreenSourceFactory factory, Timing timing);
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
    // From the first subscription that found a screen to the last stop. A
    // capture whose display has gone stays in place without new pictures.
    bool isRunning() const { return running_.load(); }
    float rate() const { return rate_.load(); }
    int subscriberCount() const;

    // How often a capture that keeps succeeding asks whether the screen still
    // has the size and place its source was opened for, and how often a
    // screen that cannot be opened again is tried.
    static constexpr std::int64_t kModeCheckMs = 1000;

    // Capture period for a rate: 1000 / rate milliseconds, cut toward zero.
    static std::int64_t periodMs(float rate);
    // What is left of the period after a round that took elapsedMs.
    static std::int64_t restOfPeriodMs(float rate, std::int64_t elapsedMs);

private:
    struct SharedFrame;
    class Capture;

    std::unique_ptr<plat::ScreenSource> openSource(std::string* error) const;
    void startCapture();        // under subscriberLock_
    void stopCapture();         // under subscriberLock_
    void setRate(float rate);   // under subscriberLock_
    float highestRate() const;  // under subscriberLock_

    const plat::ScreenSourceFactory factory_;
    const Timing timing_;

    // Lock order: subscriberLock_ before the frame's lock; nothing else is
    // taken while the frame's lock is held.
    mutable bedrock::MyMutex subscriberLock_;  // the map, the capture and its thread
    // Made once; every capture thread holds a share, so one left running
    // writes into nothing freed (it writes nothing once stopped).
    const std::shared_ptr<SharedFrame> frame_;
    std::shared_ptr<Capture> capture_;  // the capture in place, shared with its thread
    bedrock::LeavableThread thread_;
    std::map<std::uint64_t, float> subscribers_;
    std::uint64_t nextId_ = 1;
    std::atomic<float> rate_{kMinRate};
    std::atomic<bool> running_{false};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
};
