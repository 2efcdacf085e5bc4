// CameraCapture: the camera window's capture thread. It polls one device of
// a capture kit, converts each new frame into a BGRA picture kept under its
// frame lock, and says when one is ready; the window's paint reads the
// picture under the same lock. Reads never block, so a stop takes at most
// one conversion plus one 10 ms poll.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/CaptureKit.h"

namespace castora3 {

class CameraCapture {
public:
    // Called on the capture thread after each converted frame.
    using FrameReady = std::function<void()>;
    // What a paint sees: the pixels (null when there is no frame) and their size.
    using FrameUse = std::function<void(const std::uint8_t* bgra, int width, int height)>;

    explicit CameraCapture(CaptureKit& kit);
    ~CameraCapture();  // stops
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Starts the thread on a set-up device of the kit, after stopping any
    // thread still there. False, with a log line and the device stopped,
    // when the system refuses the thread: the camera stays empty.
    bool start(int deviceIndex, FrameReady onFrame);
    // Stops the thread and waits for it; a window's thread keeps serving the
    // messages sent to it meanwhile. Nothing happens when none runs.
    void stop();
    // True from start until stop, or until the thread ends by itself.
    bool running() const;

    void withFrame(const FrameUse& use);

private:
    void run(int deviceIndex, FrameReady onFrame);
    bool waitForStop(int ms);

    CaptureKit& kit_;
    std::thread thread_;

    // stateLock_ guards stopped_ and finished_; frameLock_ guards frame_ and
    // its size. Neither is held while the other is taken.
    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool stopped_ = true;
    bool finished_ = true;

    std::mutex frameLock_;
    std::vector<std::uint8_t> frame_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
};

}  // namespace castora3
