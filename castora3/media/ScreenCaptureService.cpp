// ScreenCaptureService: one capture thread shared by every subscriber of the
// screen (the two live streams and the recorder).
#include "ScreenCaptureService.h"

#include <algorithm>
#include <cstring>

#include <libyuv/scale_argb.h>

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
        std::unique_ptr<plat::ScreenSource> source = openSource(&error);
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
            const int frameWidth = frame_.width;
            const int frameHeight = frame_.height;
            width_ = frameWidth;
            height_ = frameHeight;
            stopFlag_ = false;
            running_ = true;
            source_ = std::move(source);
            if (!bedrock::tryStartThread(thread_,
                                         [this, frameWidth, frameHeight] { captureThread(frameWidth, frameHeight); })) {
                // The subscriber sees what a missing screen gives: no size.
                bedrock::logout("ScreenCaptureService: no thread for the capture; the screen is not captured");
                stopFlag_ = true;
                running_ = false;
                width_ = 0;
                height_ = 0;
                source_.reset();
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
    source_.reset();
    scaled_ = {};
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

std::unique_ptr<plat::ScreenSource> ScreenCaptureService::openSource(std::string* error) const
{
    return factory_ ? factory_(error) : plat::createScreenSource(error);
}

void ScreenCaptureService::captureThread(int frameWidth, int frameHeight)
{
    bool failing = false;        // one log line per run of failed captures
    bool reopenFailing = false;  // and one per run of failed reopens
    // Whether the mode changed is asked when a run of failures begins (a
    // shrink makes the old image unreadable at once) and once every
    // kModeCheckMs otherwise (a growth leaves it readable, showing only the
    // old rectangle). Asking at every frame would add a round trip to the
    // server per frame for a change that comes a few times a lesson.
    std::int64_t nextCheck = bedrock::gettime() + kModeCheckMs;
    while (!stopFlag_) {
        const std::int64_t t0 = bedrock::gettime();
        // The screen copy itself stays outside the frame lock.
        bool ok = source_->capture();
        if ((!ok && !failing) || t0 >= nextCheck) {
            nextCheck = t0 + kModeCheckMs;
            if ((!ok || !source_->matchesScreen()) && reopenSource(ok, reopenFailing))
                ok = source_->capture();
        }
        if (ok)
            copyIntoFrame(frameWidth, frameHeight);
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

// The new source is opened before the old one goes, so a failed open leaves
// the thread with a source to try again later.
bool ScreenCaptureService::reopenSource(bool wasReadable, bool& reopenFailing)
{
    std::string error;
    std::unique_ptr<plat::ScreenSource> fresh = openSource(&error);
    if (!fresh || fresh->width() <= 0 || fresh->height() <= 0) {
        if (!reopenFailing)
            bedrock::logout("ScreenCaptureService: the screen could not be opened again: %s", error.c_str());
        reopenFailing = true;
        return false;
    }
    reopenFailing = false;
    const int oldWidth = source_->width();
    const int oldHeight = source_->height();
    // A source of the same size opened again after failed reads is no news:
    // the failure has its own line.
    if (wasReadable || fresh->width() != oldWidth || fresh->height() != oldHeight)
        bedrock::logout("ScreenCaptureService: the screen changed from %dx%d to %dx%d; the subscribers keep %dx%d",
                        oldWidth, oldHeight, fresh->width(), fresh->height(), width_.load(), height_.load());
    source_ = std::move(fresh);
    return true;
}

void ScreenCaptureService::copyIntoFrame(int frameWidth, int frameHeight)
{
    const std::uint8_t* from = source_->pixels();
    if (!from)
        return;
    int fromLine = source_->lineSize();
    int fromRows = source_->height();
    // Every subscriber encodes at the size it took when it came; a screen
    // whose mode changed since is scaled to that size, here, outside the
    // frame lock, so readers wait only for the copy below.
    if (source_->width() != frameWidth || source_->height() != frameHeight) {
        const int stride = frameWidth * 4;
        scaled_.resize(static_cast<std::size_t>(stride) * frameHeight);
        // libyuv's ARGB is BGRA in memory order, as the screen gives it.
        if (libyuv::ARGBScale(from, fromLine, source_->width(), source_->height(), scaled_.data(), stride, frameWidth,
                              frameHeight, libyuv::kFilterBilinear) != 0)
            return;
        from = scaled_.data();
        fromLine = stride;
        fromRows = frameHeight;
    }
    std::lock_guard<bedrock::MyMutex> guard(frameLock_);
    const std::size_t rowBytes = static_cast<std::size_t>(frame_.lineSize);
    const int rows = std::min(frame_.height, fromRows);
    if (fromLine == frame_.lineSize) {
        std::memcpy(frame_.pixels.data(), from, rowBytes * rows);
        return;
    }
    for (int y = 0; y < rows; ++y)
        std::memcpy(frame_.pixels.data() + rowBytes * y, from + static_cast<std::size_t>(fromLine) * y, rowBytes);
}
