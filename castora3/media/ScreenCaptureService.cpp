// ScreenCaptureService: one capture thread shared by every subscriber of the
// screen (the two live streams and the recorder).
#include "ScreenCaptureService.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <libyuv/scale_argb.h>

namespace {

std::mutex gInstanceLock;
std::unique_ptr<ScreenCaptureService> gInstance;

}  // namespace

struct ScreenCaptureService::SharedFrame {
    bedrock::MyMutex lock;  // held while the pixels are written or read
    CaptureFrame picture;
};

// One run of the capture thread with everything it uses; the thread holds a
// share. A thread that a stop had to leave inside a call on the display finds
// its stop flag set when the call returns, and touches nothing of the service.
class ScreenCaptureService::Capture {
public:
    Capture(std::unique_ptr<plat::ScreenSource> source, plat::ScreenSourceFactory open,
            std::shared_ptr<SharedFrame> frame, std::function<std::int64_t()> clock, float rate)
        : source_(std::move(source)), open_(std::move(open)), frame_(std::move(frame)), clock_(std::move(clock)),
          frameWidth_(source_->width()), frameHeight_(source_->height()), rate_(rate)
    {
    }

    void run();
    void setRate(float rate) { rate_ = rate; }
    void requestStop()
    {
        {
            std::lock_guard<std::mutex> wakeGuard(wakeLock_);
            stop_ = true;
        }
        wake_.notify_all();
    }

private:
    bool modeCheckDue(bool ok, std::int64_t t0);
    bool reopenSource(bool wasReadable);
    void noteRead(bool ok);
    void copyIntoFrame();
    void sleepRestOfPeriod(std::int64_t t0);

    // The thread's own.
    std::unique_ptr<plat::ScreenSource> source_;
    const plat::ScreenSourceFactory open_;
    const std::shared_ptr<SharedFrame> frame_;
    const std::function<std::int64_t()> clock_;
    // The frame's size, which stays the same while the thread runs.
    const int frameWidth_;
    const int frameHeight_;
    // The new screen scaled to the frame's size, made outside the frame lock.
    std::vector<std::uint8_t> scaled_;
    bool failing_ = false;        // one log line per run of failed captures
    bool reopenFailing_ = false;  // and one per run of failed reopens
    std::int64_t nextCheck_ = 0;

    std::atomic<float> rate_;
    std::atomic<bool> stop_{false};
    // Lets a stop end the thread's sleep at once.
    std::mutex wakeLock_;
    std::condition_variable wake_;
};

void ScreenCaptureService::Capture::run()
{
    nextCheck_ = clock_() + kModeCheckMs;
    while (!stop_) {
        const std::int64_t t0 = clock_();
        // The screen copy itself stays outside the frame lock.
        bool ok = source_->capture();
        // A call that returned after a stop gave up on this thread: the
        // service may be gone.
        if (stop_)
            return;
        if (source_->gone()) {
            // Every later call could wait for ever, and no new screen opens.
            bedrock::logout("ScreenCaptureService: the display is gone; the capture stops");
            return;
        }
        if (modeCheckDue(ok, t0) && (!ok || !source_->matchesScreen()) && !stop_ && reopenSource(ok))
            ok = source_->capture();
        if (ok)
            copyIntoFrame();
        noteRead(ok);
        sleepRestOfPeriod(t0);
    }
}

// Whether the mode changed is asked when a run of failures begins (a shrink
// makes the old image unreadable at once) and once every kModeCheckMs
// otherwise (a growth leaves it readable, showing only the old rectangle; a
// screen that could not be opened again is tried again). Asking at every
// frame would add a round trip to the server per frame for a change that
// comes a few times a lesson.
bool ScreenCaptureService::Capture::modeCheckDue(bool ok, std::int64_t t0)
{
    const bool failuresBegin = !ok && !failing_;
    if (!failuresBegin && t0 < nextCheck_)
        return false;
    nextCheck_ = t0 + kModeCheckMs;
    return true;
}

void ScreenCaptureService::Capture::noteRead(bool ok)
{
    if (ok != failing_)
        return;
    failing_ = !ok;
    if (failing_)
        bedrock::logout("ScreenCaptureService: the screen could not be read");
}

// The new source is opened before the old one goes, so a failed open leaves
// the thread with a source to try again later.
bool ScreenCaptureService::Capture::reopenSource(bool wasReadable)
{
    std::string error;
    std::unique_ptr<plat::ScreenSource> fresh = open_(&error);
    if (stop_)
        return false;
    if (!fresh || fresh->width() <= 0 || fresh->height() <= 0) {
        if (!reopenFailing_)
            bedrock::logout("ScreenCaptureService: the screen could not be opened again: %s", error.c_str());
        reopenFailing_ = true;
        return false;
    }
    reopenFailing_ = false;
    const int oldWidth = source_->width();
    const int oldHeight = source_->height();
    // A source of the same size opened again after failed reads is no news:
    // the failure has its own line.
    if (wasReadable || fresh->width() != oldWidth || fresh->height() != oldHeight)
        bedrock::logout("ScreenCaptureService: the screen changed from %dx%d to %dx%d; the subscribers keep %dx%d",
                        oldWidth, oldHeight, fresh->width(), fresh->height(), frameWidth_, frameHeight_);
    source_ = std::move(fresh);
    return true;
}

void ScreenCaptureService::Capture::copyIntoFrame()
{
    const std::uint8_t* from = source_->pixels();
    if (!from)
        return;
    int fromLine = source_->lineSize();
    int fromRows = source_->height();
    // Every subscriber encodes at the size it took when it came; a screen
    // whose mode changed since is scaled to that size, here, outside the
    // frame lock, so readers wait only for the copy below.
    if (source_->width() != frameWidth_ || source_->height() != frameHeight_) {
        const int stride = frameWidth_ * 4;
        scaled_.resize(static_cast<std::size_t>(stride) * frameHeight_);
        // libyuv's ARGB is BGRA in memory order, as the screen gives it.
        if (libyuv::ARGBScale(from, fromLine, source_->width(), source_->height(), scaled_.data(), stride,
                              frameWidth_, frameHeight_, libyuv::kFilterBilinear) != 0)
            return;
        from = scaled_.data();
        fromLine = stride;
        fromRows = frameHeight_;
    }
    std::lock_guard<bedrock::MyMutex> guard(frame_->lock);
    // Asked under the lock: once stopped, the frame may be another run's.
    if (stop_)
        return;
    CaptureFrame& frame = frame_->picture;
    const std::size_t rowBytes = static_cast<std::size_t>(frame.lineSize);
    const int rows = std::min(frame.height, fromRows);
    if (fromLine == frame.lineSize) {
        std::memcpy(frame.pixels.data(), from, rowBytes * rows);
        return;
    }
    for (int y = 0; y < rows; ++y)
        std::memcpy(frame.pixels.data() + rowBytes * y, from + static_cast<std::size_t>(fromLine) * y, rowBytes);
}

void ScreenCaptureService::Capture::sleepRestOfPeriod(std::int64_t t0)
{
    const std::int64_t rest = restOfPeriodMs(rate_, clock_() - t0);
    std::unique_lock<std::mutex> wakeGuard(wakeLock_);
    wake_.wait_for(wakeGuard, std::chrono::milliseconds(rest), [this] { return stop_.load(); });
}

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
    : ScreenCaptureService(std::move(factory), Timing{})
{
}

ScreenCaptureService::ScreenCaptureService(plat::ScreenSourceFactory factory, Timing timing)
    : factory_(std::move(factory)), timing_(std::move(timing)), frame_(std::make_shared<SharedFrame>())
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
    if (subscribers_.empty())
        startCapture();
    const std::uint64_t id = nextId_++;
    subscribers_[id] = rate;
    setRate(highestRate());
    return id;
}

void ScreenCaptureService::startCapture()
{
    std::string error;
    std::unique_ptr<plat::ScreenSource> source = openSource(&error);
    if (!source) {
        bedrock::logout("ScreenCaptureService: no screen to capture: %s", error.c_str());
        return;
    }
    const int frameWidth = source->width();
    const int frameHeight = source->height();
    {
        std::lock_guard<bedrock::MyMutex> frameGuard(frame_->lock);
        CaptureFrame& frame = frame_->picture;
        frame.width = frameWidth;
        frame.height = frameHeight;
        frame.lineSize = frameWidth * 4;
        // Readers may come before the first capture ends: they see black.
        frame.pixels.assign(static_cast<std::size_t>(frame.lineSize) * frameHeight, 0);
    }
    plat::ScreenSourceFactory open = factory_;
    if (!open)
        open = [](std::string* why) { return plat::createScreenSource(why); };
    auto capture = std::make_shared<Capture>(std::move(source), std::move(open), frame_,
                                             timing_.clock ? timing_.clock : [] { return bedrock::gettime(); },
                                             rate_.load());
    if (!thread_.start([capture] { capture->run(); })) {
        // The subscriber sees what a missing screen gives: no size.
        bedrock::logout("ScreenCaptureService: no thread for the capture; the screen is not captured");
        std::lock_guard<bedrock::MyMutex> frameGuard(frame_->lock);
        frame_->picture = CaptureFrame{};
        return;
    }
    capture_ = std::move(capture);
    width_ = frameWidth;
    height_ = frameHeight;
    running_ = true;
}

void ScreenCaptureService::stop(std::uint64_t id)
{
    std::lock_guard<bedrock::MyMutex> guard(subscriberLock_);
    if (subscribers_.erase(id) == 0)
        return;
    if (!subscribers_.empty()) {
        setRate(highestRate());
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

void ScreenCaptureService::setRate(float rate)
{
    rate_ = rate;
    if (capture_)
        capture_->setRate(rate);
}

void ScreenCaptureService::stopCapture()
{
    running_ = false;
    width_ = 0;
    height_ = 0;
    if (capture_)
        capture_->requestStop();
    thread_.joinWithin(timing_.stopLimit, "the screen capture thread");
    // The source goes with the last share: here, or with a thread that was left.
    capture_.reset();
    {
        std::lock_guard<bedrock::MyMutex> frameGuard(frame_->lock);
        frame_->picture = CaptureFrame{};
    }
    subscribers_.clear();
    rate_ = kMinRate;
}

const CaptureFrame& ScreenCaptureService::lockFrame()
{
    frame_->lock.lock();
    return frame_->picture;
}

void ScreenCaptureService::unlockFrame()
{
    frame_->lock.unlock();
}

int ScreenCaptureService::width() const
{
    return running_ ? width_.load() : 0;
}

int ScreenCaptureService::height() const
{
    return running_ ? height_.load() : 0;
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
