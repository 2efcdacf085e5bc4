// CameraCapture: the camera window's capture thread (see CameraCapture.h).
#include "media/CameraCapture.h"

#include "bedrock/Bedrock.h"
#include "media/CameraFrameConverter.h"
#include "platform/Messages.h"

namespace castora3 {

namespace {
// How long the thread sleeps when the device has no new frame; this bounds how long a stop waits
// on an idle camera.
constexpr int kPollMs = 10;
}

CameraCapture::CameraCapture(CaptureKit& kit) : kit_(kit) {}

CameraCapture::~CameraCapture()
{
    stop();
}

bool CameraCapture::start(int deviceIndex, FrameReady onFrame)
{
    // Stopping first means at most one capture thread runs for each object.
    stop();
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        // The flags are reset before the thread starts, so running() is true at once and the
        // thread's first waitForStop sees no stop.
        stopped_ = false;
        finished_ = false;
    }
    if (bedrock::tryStartThread(thread_, [this, deviceIndex, onFrame = std::move(onFrame)] {
            run(deviceIndex, onFrame);
        }))
        return true;
    bedrock::logout("camera %d: no thread for the capture, the camera stays empty", deviceIndex);
    // With no thread there is no run() to stop the device, so it is stopped here.
    kit_.stopDevice(deviceIndex);
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        stopped_ = true;
        finished_ = true;
    }
    return false;
}

void CameraCapture::stop()
{
    // Nothing to do when no thread was started or it was already joined.
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        stopped_ = true;
    }
    stateChanged_.notify_all();
    // The thread may be posting to the window that is waiting here: the wait
    // serves what is sent to this thread's windows instead of blocking them.
    plat::waitServingMessages([this] {
        std::lock_guard<std::mutex> guard(stateLock_);
        return finished_;
    }, 5);
    thread_.join();
}

bool CameraCapture::running() const
{
    std::lock_guard<std::mutex> guard(stateLock_);
    return !stopped_ && !finished_;
}

bool CameraCapture::waitForStop(int ms)
{
    std::unique_lock<std::mutex> guard(stateLock_);
    // With ms 0 this only tests the flag; otherwise it sleeps up to ms and wakes early when stop
    // notifies.
    return stateChanged_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopped_; });
}

void CameraCapture::withFrame(const FrameUse& use)
{
    std::lock_guard<std::mutex> guard(frameLock_);
    // Before capture sizes the picture and after it ends, the callback gets null and 0×0.
    if (frame_.empty())
        use(nullptr, 0, 0);
    else
        use(frame_.data(), frameWidth_, frameHeight_);
}

void CameraCapture::run(int deviceIndex, FrameReady onFrame)
{
    const int width = kit_.deviceWidth(deviceIndex);
    const int height = kit_.deviceHeight(deviceIndex);
    CameraFrameConverter converter;
    if (width <= 0 || height <= 0) {
        bedrock::logout("camera %d: no frame size (%dx%d), capture ended", deviceIndex, width, height);
    } else {
        {
            std::lock_guard<std::mutex> guard(frameLock_);
            // The picture takes the device's frame size once and is zeroed until the first frame
            // converts into it.
            frame_.assign(static_cast<std::size_t>(width) * height * 4, 0);
            frameWidth_ = width;
            frameHeight_ = height;
        }
        CameraPicture picture;
        while (!waitForStop(0)) {
            if (!kit_.isFrameNew(deviceIndex)) {
                waitForStop(kPollMs);
                continue;
            }
            if (!kit_.getPixels(deviceIndex, picture))
                continue;
            bool converted = false;
            {
                std::lock_guard<std::mutex> guard(frameLock_);
                // Converting straight into frame_ under frameLock_ means a paint sees either the
                // old picture or the new one, never part of each.
                converted = converter.convert(picture, frame_.data(), width, height);
            }
            if (!converted) {
                bedrock::logout("camera %d: cannot convert %dx%d frames of format %d, capture ended", deviceIndex,
                                picture.width, picture.height, picture.format);
                break;
            }
            if (onFrame)
                onFrame();
        }
    }
    // This cleanup runs on every way out of the loop: a stop, a missing frame size or a failed
    // conversion.
    kit_.stopDevice(deviceIndex);
    {
        std::lock_guard<std::mutex> guard(frameLock_);
        frame_.clear();
        frame_.shrink_to_fit();
        frameWidth_ = 0;
        frameHeight_ = 0;
    }
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        // finished_ is set only after the device is stopped and the picture freed, so stop's wait
        // ends once the thread no longer touches the kit or frame_.
        finished_ = true;
    }
    stateChanged_.notify_all();
}

}  // namespace castora3
