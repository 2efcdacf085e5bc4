// ScreenCaptureService: one capture thread shared by every subscriber of the
// screen (the two live streams and the recorder).
#include "ScreenCaptureService.h"

#include <algorithm>
#include <cstring>

namespace {

std::mutex gInstanceLock;
std::unique_ptr<ScreenCaptureService> gInstance;

}  // namespace

ScreenCaptureService* ScreenCaptureService::instance()
{
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (!gInstance)
        gInstance = std::make_unique<ScreenCaptureService>();
    return gInstance.get();
}

void ScreenCaptureService::destroy()
{
    std::unique_ptr<ScreenCaptureService> gone;
    {
        std::lock_guard<std::mutex> guard(gInstanceLock);
        gone = std::move(gInstance);
    }
}

ScreenCaptureService::ScreenCaptureService(plat::ScreenSourceFactory factory)
    : factory_(std::move(factory))
{
}

ScreenCaptureService::~ScreenCaptureService()
{
    std::lock_guard<bedrock::MyMutex> guard(subscriberLock_);
    stopCapture();
}

std::uint64_t ScreenCaptureService::start(float rate)
{
    std::lock_guard<bedrock::MyMutex> guard(subscriberLock_);
    if (subscribers_.empty()) {
        std::string error;
        auto source = factory_ ? factory_(&error) : plat::createScreenSource(&error);
        if (!source) {
            bedrock::logout("ScreenCaptureService: no screen to capture: %s", error.c_str());
        } else {
            {
                std::lock_guard<bedrock::MyMutex> frameGuard(frameLock_);
                frame_.width = source->width();
                frame_.height = source->height();
                frame_.lineSize = frame_.width * 4;
                // Readers may come before the first capture ends: they see black.
                frame_.pixels.assign(static_cast<std::size_t>(frame_.lineSize) * frame_.height, 0);
            }
            width_ = frame_.width;
            height_ = frame_.height;
            stopFlag_ = false;
            running_ = true;
            // shared_ptr: the thread's body is a copyable function.
            std::shared_ptr<plat::ScreenSource> shared = std::move(source);
            if (!bedrock::tryStartThread(thread_, [this, shared] { captureThread(*shared); })) {
                // The subscriber sees what a missing screen gives: no size.
                bedrock::logout("ScreenCaptureService: no thread for the capture; the screen is not captured");
                stopFlag_ = true;
                running_ = false;
                width_ = 0;
                height_ = 0;
                std::lock_guard<bedrock::MyMutex> frameGuard(frameLock_);
                frame_ = CaptureFrame{};
            }
        }
    }
    const std::uint64_t id = nextId_++;
    subscribers_[id] = rate;
    rate_ = highestRate();
    return id;
}

void ScreenCaptureService::stop(std::uint64_t id)
{
    std::lock_guard<bedrock::MyMutex> guard(subscriberLock_);
    if (subscribers_.erase(id) == 0)
        return;
    if (!subscribers_.empty()) {
        rate_ = highestRate();
        return;
    }
    stopCapture();
    bedrock::logout("ScreenCaptureService stopped");
}

float ScreenCaptureService::highestRate() const
{
    float rate = kMinRate;
    for (const auto& entry : subscribers_)
        rate = std::max(rate, entry.second);
    return rate;
}

void ScreenCaptureService::stopCapture()
{
    {
        std::lock_guard<std::mutex> wakeGuard(wakeLock_);
        stopFlag_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    running_ = false;
    width_ = 0;
    height_ = 0;
    {
        std::lock_guard<bedrock::MyMutex> frameGuard(frameLock_);
        frame_ = CaptureFrame{};
    }
    subscribers_.clear();
    rate_ = kMinRate;
}

const CaptureFrame& ScreenCaptureService::lockFrame()
{
    frameLock_.lock();
    return frame_;
}

void ScreenCaptureService::unlockFrame()
{
    frameLock_.unlock();
}

int ScreenCaptureService::width() const
{
    return running_ && !stopFlag_ ? width_.load() : 0;
}

int ScreenCaptureService::height() const
{
    return running_ && !stopFlag_ ? height_.load() : 0;
}

int ScreenCaptureService::subscriberCount() const
{
    std::lock_guard<bedrock::MyMutex> guard(subscriberLock_);
    return static_cast<int>(subscribers_.size());
}

std::int64_t ScreenCaptureService::periodMs(float rate)
{
    return static_cast<std::int64_t>(1000.0f / std::max(rate, kMinRate));
}

std::int64_t ScreenCaptureService::restOfPeriodMs(float rate, std::int64_t elapsedMs)
{
    return std::max<std::int64_t>(0, periodMs(rate) - elapsedMs);
}

void ScreenCaptureService::captureThread(plat::ScreenSource& source)
{
    bool failing = false;
    while (!stopFlag_) {
        const std::int64_t t0 = bedrock::gettime();
        // The screen copy itself stays outside the frame lock.
        const bool ok = source.capture();
        if (ok)
            copyIntoFrame(source);
        if (ok == failing) {
            failing = !ok;
            if (failing)
                bedrock::logout("ScreenCaptureService: the screen could not be read");
        }
        const std::int64_t rest = restOfPeriodMs(rate_, bedrock::gettime() - t0);
        std::unique_lock<std::mutex> wakeGuard(wakeLock_);
        wake_.wait_for(wakeGuard, std::chrono::milliseconds(rest), [this] { return stopFlag_.load(); });
    }
}

void ScreenCaptureService::copyIntoFrame(const plat::ScreenSource& source)
{
    const std::uint8_t* from = source.pixels();
    if (!from)
        return;
    std::lock_guard<bedrock::MyMutex> guard(frameLock_);
    const std::size_t rowBytes = static_cast<std::size_t>(frame_.lineSize);
    const int rows = std::min(frame_.height, source.height());
    if (source.lineSize() == frame_.lineSize) {
        std::memcpy(frame_.pixels.data(), from, rowBytes * rows);
        return;
    }
    for (int y = 0; y < rows; ++y)
        std::memcpy(frame_.pixels.data() + rowBytes * y, from + static_cast<std::size_t>(source.lineSize()) * y,
                    rowBytes);
}
