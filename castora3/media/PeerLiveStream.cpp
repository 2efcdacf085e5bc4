// PeerLiveStream: the counted live stream over the peer connection and its
// live thread.
#include "PeerLiveStream.h"

#include <algorithm>

#include "ScreenCaptureService.h"
#include "ScreenEncoder.h"
#include "net/MessageCatalogue.h"

PeerLiveParameters PeerLiveParameters::fromSettings(int frameRateSetting, int qualitySetting)
{
    PeerLiveParameters p;
    // Out-of-range settings are clamped rather than refused. For example, 60 fps and quality 5
    // become 40 and 2, which gives 8*3*256000 = 6,144,000 bps, a 25 ms period and a GOP of 320.
    p.fps = std::clamp(frameRateSetting, 5, 40);
    p.quality = std::clamp(qualitySetting, 0, 2);
    // The integer division is deliberate: 12 fps is billed as 10.
    p.bitRate = static_cast<std::int64_t>(p.fps / 5) * (p.quality + 1) * 256000;
    // For 12 fps and quality 1: bitRate = 2*2*256000 = 1,024,000, periodMs = 83 and gopSize = 96.
    p.periodMs = 1000 / p.fps;
    p.gopSize = p.fps * 8;
    return p;
}

PeerLiveStream::PeerLiveStream(LiveMessageSink& sink, ScreenCaptureService& capture,
                               SettingsReader readSettings)
    : sink_(sink), capture_(capture), readSettings_(std::move(readSettings))
{
}

PeerLiveStream::~PeerLiveStream()
{
    // clear joins the live thread before the members it uses are destroyed; shutDown_ is left as
    // it is.
    clear();
}

void PeerLiveStream::start(SessionId requester)
{
    std::lock_guard<bedrock::MyMutex> guard(liveLock_);
    if (shutDown_)
        return;
    // Reaping first means a thread whose encoder failed is joined and its counts are dropped, so
    // this start launches a fresh thread.
    reapEndedThread();
    ++count_;
    // Starts are counted per session as well as in total, so sessionRemoved can take back exactly
    // what one session left outstanding.
    ++startsBySession_[requester];
    if (thread_.joinable()) {
        // A stream that has not announced itself yet will reach this phone
        // with its own MsgLiveOpen; only a running one needs the copy.
        std::lock_guard<bedrock::MyMutex> headerGuard(headerLock_);
        if (announced_)
            send(msg::MsgLiveOpen, header_, nullptr, 0, requester);
        return;
    }
    {
        std::lock_guard<bedrock::MyMutex> headerGuard(headerLock_);
        announced_ = false;
    }
    // stopFlag_ starts out true and is set by every endStream; the live loop would exit at once if
    // it were not cleared before launch.
    stopFlag_ = false;
    ended_ = false;
    if (!bedrock::tryStartThread(thread_, [this] { liveThread(); })) {
        // The system has no thread to spare: this start is undone, nothing else.
        bedrock::logout("cannot start the live stream's thread: request dropped");
        // If this start was the only one, subtract reaches zero and calls endStream, which finds
        // no joinable thread and only clears the map.
        subtract(1);
        if (auto it = startsBySession_.find(requester); it != startsBySession_.end() && --it->second <= 0)
            startsBySession_.erase(it);
    }
}

void PeerLiveStream::stop(SessionId requester)
{
    std::lock_guard<bedrock::MyMutex> guard(liveLock_);
    reapEndedThread();
    auto it = startsBySession_.find(requester);
    if (it != startsBySession_.end() && --it->second <= 0)
        startsBySession_.erase(it);
    // A stop from a session with no recorded start still lowers the total; subtract keeps the
    // count at zero or above.
    subtract(1);
}

void PeerLiveStream::sessionRemoved(SessionId session)
{
    std::lock_guard<bedrock::MyMutex> guard(liveLock_);
    reapEndedThread();
    auto it = startsBySession_.find(session);
    if (it == startsBySession_.end())
        return;
    // Example: a session that started twice and stopped once holds 1 here, so the total falls by
    // 1.
    const int starts = it->second;
    startsBySession_.erase(it);
    subtract(starts);
}

void PeerLiveStream::clear()
{
    std::lock_guard<bedrock::MyMutex> guard(liveLock_);
    // The count is zeroed directly rather than through subtract, so the stream ends whatever the
    // per-session starts were.
    count_ = 0;
    endStream();
}

void PeerLiveStream::shutdown()
{
    std::lock_guard<bedrock::MyMutex> guard(liveLock_);
    shutDown_ = true;
    count_ = 0;
    endStream();
}

int PeerLiveStream::viewerCount() const
{
    std::lock_guard<bedrock::MyMutex> guard(liveLock_);
    // A thread that ended by itself reports no viewers, even though count_ keeps its value until
    // the next reap.
    return ended_ ? 0 : count_;
}

bool PeerLiveStream::isStreaming() const
{
    return running_;
}

Json::Value PeerLiveStream::cachedHeader() const
{
    std::lock_guard<bedrock::MyMutex> guard(headerLock_);
    return header_;
}

void PeerLiveStream::subtract(int starts)
{
    // Example: a count of 1 minus 3 starts gives 0, not -2, and that zero ends the stream.
    count_ = std::max(0, count_ - starts);
    if (count_ == 0)
        endStream();
}

void PeerLiveStream::endStream()
{
    startsBySession_.clear();
    {
        // stopFlag_ is set under wakeLock_, so sleepUnlessStopped cannot check its predicate and
        // then start waiting after it has missed the notify.
        std::lock_guard<std::mutex> wakeGuard(wakeLock_);
        stopFlag_ = true;
    }
    wake_.notify_all();
    // The join happens while liveLock_ is held, so start, stop and viewerCount block until the
    // thread has sent MsgLiveClose and returned.
    if (thread_.joinable())
        thread_.join();
}

void PeerLiveStream::reapEndedThread()
{
    // A stream whose encoder failed ended by itself: it counts as if its
    // last viewer had left, so the next start tries again.
    if (thread_.joinable() && ended_) {
        thread_.join();
        count_ = 0;
        startsBySession_.clear();
    }
}

void PeerLiveStream::send(std::string_view className, const Json::Value& inner, const void* payload,
                          std::size_t len, SessionId target)
{
    sink_.sendLiveMessage(std::string(className), inner, payload, len, target);
}

bool PeerLiveStream::sleepUnlessStopped(std::int64_t ms)
{
    std::unique_lock<std::mutex> wakeGuard(wakeLock_);
    // The result is true when the full time passed without a stop. A negative remainder, from a
    // frame slower than its period, is clamped to 0 so there is no wait.
    return !wake_.wait_for(wakeGuard, std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)),
                           [this] { return stopFlag_.load(); });
}

void PeerLiveStream::announce(const Json::Value& header)
{
    // Holding the header lock while queuing makes a concurrent start see
    // either no announcement (and get this broadcast) or the cached copy.
    std::lock_guard<bedrock::MyMutex> headerGuard(headerLock_);
    header_ = header;
    announced_ = true;
    send(msg::MsgLiveOpen, header_, nullptr, 0, kAllSessions);
}

void PeerLiveStream::liveThread()
{
    // Without a reader the defaults apply: 5 fps and quality 0.
    const Settings settings = readSettings_ ? readSettings_() : Settings{};
    const PeerLiveParameters params = PeerLiveParameters::fromSettings(settings.frameRate, settings.quality);
    const std::uint64_t subscriber = capture_.start(static_cast<float>(params.fps));
    const int captureWidth = capture_.width();
    const int captureHeight = capture_.height();
    const EncodedSize size = ScreenEncoder::encodedSize(captureWidth, captureHeight);

    Json::Value header(Json::objectValue);
    header["width"] = size.width;
    header["height"] = size.height;
    header["frameRate"] = params.fps;
    header["bitrate"] = static_cast<Json::Int64>(params.bitRate);
    running_ = true;
    {
        std::lock_guard<bedrock::MyMutex> headerGuard(headerLock_);
        // The header is cached while announced_ is still false, so cachedHeader already shows it
        // but a start arriving meanwhile sends no copy.
        header_ = header;
    }
    // The result is ignored: a stream stopped during this pause still announces itself, and then
    // runEncoder's loop exits at once.
    sleepUnlessStopped(50);
    announce(header);

    const std::int64_t startTime = bedrock::gettime();
    std::int64_t frames = 0;
    std::int64_t bytes = 0;
    const bool opened = runEncoder(params, captureWidth, captureHeight, frames, bytes);
    // Marked before the wind-down: a start that comes meanwhile waits for
    // this thread and begins a new stream instead of joining a dead one.
    if (!opened)
        ended_ = true;

    running_ = false;
    // This wind-down runs whether or not the encoder opened, so every open stream ends with a
    // MsgLiveClose broadcast.
    capture_.stop(subscriber);
    Json::Value close(Json::objectValue);
    close["dataLength"] = 0;
    send(msg::MsgLiveClose, close, nullptr, 0, kAllSessions);
    // Elapsed time is at least 1 ms. For example, 300 packets and 1,280,000 bytes over 10000 ms
    // log 30 fps and 1000 kbps.
    const double elapsed = static_cast<double>(std::max<std::int64_t>(1, bedrock::gettime() - startTime));
    bedrock::logout("liveThread returned frameRate: %lf, bitRate: %lfkbps", frames * 1000.0 / elapsed,
                    bytes * 8000.0 / (elapsed * 1024.0));
}

bool PeerLiveStream::runEncoder(const PeerLiveParameters& params, int captureWidth, int captureHeight,
                                 std::int64_t& frames, std::int64_t& bytes)
{
    const EncodedSize size = ScreenEncoder::encodedSize(captureWidth, captureHeight);
    EncoderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.fps = params.fps;
    settings.bitRate = params.bitRate;
    // Example: 1,024,000 bps gives a tolerance of 512,000.
    settings.bitRateTolerance = static_cast<int>(params.bitRate / 2);
    settings.gopSize = params.gopSize;
    ScreenEncoder encoder;
    if (!encoder.open(settings, captureWidth, captureHeight)) {
        bedrock::logout("liveThread: the encoder did not open; the stream ends");
        return false;
    }
    while (!stopFlag_) {
        const std::int64_t t0 = bedrock::gettime();
        if (encoder.scaleCurrentFrame(capture_)) {
            // One encode can deliver zero or more packets, and frames counts packets, not captured
            // frames.
            encoder.encode([&](const EncodedPacket& packet) {
                Json::Value data(Json::objectValue);
                data["keyFrame"] = packet.keyFrame;
                send(msg::MsgLiveData, data, packet.data, static_cast<std::size_t>(packet.size), kAllSessions);
                bytes += packet.size;
                ++frames;
            });
        }
        // The loop sleeps for what is left of the period: with 83 ms and a 30 ms pass, it waits 53
        // ms, less if a stop comes first.
        sleepUnlessStopped(params.periodMs - (bedrock::gettime() - t0));
    }
    return true;
}
