// LiveService: accepting viewers on the live-stream port, the encoding thread
// and the shared broadcast of framed packets.
#include "LiveService.h"

#include <algorithm>

#include "LiveClient.h"
#include "ScreenCaptureService.h"
#include "ScreenEncoder.h"
#include "net/MessageCatalogue.h"
#include "net/PeerFrame.h"
#include "platform/CrashHandler.h"

namespace {

std::mutex gInstanceLock;
std::unique_ptr<LiveService> gInstance;

constexpr std::int64_t kPeriodMs = 1000 / LiveService::kFrameRate;
constexpr std::int64_t kDrainLimitMs = 1000;
constexpr int kAcceptRetryMs = 100;

}  // namespace

LiveService* LiveService::instance()
{
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (!gInstance)
        gInstance = std::make_unique<LiveService>(*ScreenCaptureService::instance(), Options{});
    return gInstance.get();
}

void LiveService::destroy()
{
    std::unique_ptr<LiveService> gone;
    {
        std::lock_guard<std::mutex> guard(gInstanceLock);
        gone = std::move(gInstance);
    }
}

LiveService::LiveService(ScreenCaptureService& capture, Options options)
    : capture_(capture), options_(options), acceptor_(io_), acceptRetry_(io_)
{
    openAcceptor();
}

LiveService::~LiveService()
{
    stop();
}

void LiveService::openAcceptor()
{
    using boost::asio::ip::tcp;
    boost::system::error_code error;
    const tcp::endpoint endpoint(boost::asio::ip::address_v4::any(), options_.port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor_.bind(endpoint, error);
    if (!error)
        acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error) {
        bedrock::logout("bind failed: %s", error.message().c_str());
        acceptor_.close(error);
        return;
    }
    port_ = acceptor_.local_endpoint(error).port();
    listening_ = true;
}

bool LiveService::start()
{
    if (!listening_ || mainThread_.joinable())
        return false;
    startAccept();
    mainThread_ = std::thread(&LiveService::mainLoop, this);
    return true;
}

void LiveService::mainLoop()
{
    plat::CrashStack crashStack;
    io_.run();
    bedrock::logout("LiveService main_loop returned");
}

void LiveService::stop()
{
    if (stopped_.exchange(true))
        return;
    {
        std::lock_guard<bedrock::MyMutex> guard(encodeLock_);
        stopEncoding();
    }
    bedrock::logout("encode_thread...");
    if (mainThread_.joinable())
        closeViewersOnNetworkThread();
    // The acceptor and the viewers belong to the network thread: it is
    // stopped before they are touched from here.
    io_.stop();
    if (mainThread_.joinable())
        mainThread_.join();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    listening_ = false;
    {
        std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
        viewers_.clear();
    }
    bedrock::logout("main_thread...");
}

void LiveService::closeViewersOnNetworkThread()
{
    boost::asio::post(io_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        acceptRetry_.cancel();
        std::vector<std::shared_ptr<LiveClient>> viewers;
        {
            std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
            viewers = viewers_;
        }
        for (const auto& viewer : viewers)
            viewer->finish();
    });
    // Gives the final MsgLiveClose a moment to reach the phones.
    const std::int64_t end = bedrock::gettime() + kDrainLimitMs;
    while (viewerCount() > 0 && bedrock::gettime() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::size_t LiveService::viewerCount() const
{
    std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
    return viewers_.size();
}

void LiveService::startAccept()
{
    auto viewer = std::make_shared<LiveClient>(io_, *this, options_.viewerQueueCap);
    acceptor_.async_accept(viewer->socket(), [this, viewer](const boost::system::error_code& error) {
        handleAccept(viewer, error);
    });
}

void LiveService::handleAccept(const std::shared_ptr<LiveClient>& viewer, const boost::system::error_code& error)
{
    if (!error) {
        bool refused = false;
        {
            std::lock_guard<bedrock::MyMutex> encodeGuard(encodeLock_);
            // A stream that gave up by itself is waited for before this viewer is
            // listed, so the viewer gets the new stream and not the old one's end.
            if (encodeThread_.joinable() && encodeEnded_)
                encodeThread_.join();
            bool streamRunning = encodeThread_.joinable();
            {
                std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
                viewers_.push_back(viewer);
                // Before the stream has announced itself the viewer gets the
                // announcement with everyone else.
                if (streamRunning && announced_)
                    viewer->sendMessage(std::string(msg::MsgLiveOpen), openMessage_, header_.getBuffer(),
                                        header_.getLen());
            }
            refused = !streamRunning && !stopped_ && !startEncoding();
        }
        if (refused) {
            // No thread to encode with: this viewer is turned away (closing
            // unlists it), the port stays open for the next.
            bedrock::logout("cannot start the live stream's encoder: viewer closed");
            viewer->close();
        } else {
            viewer->startRead();
        }
    }
    if (!acceptor_.is_open() || stopped_)
        return;
    if (!error) {
        startAccept();
        return;
    }
    // An accept that fails (out of descriptors, say) would fail again at once.
    acceptRetry_.expires_after(std::chrono::milliseconds(kAcceptRetryMs));
    acceptRetry_.async_wait([this](const boost::system::error_code& cancelled) {
        if (!cancelled && acceptor_.is_open() && !stopped_)
            startAccept();
    });
}

void LiveService::removeClient(const std::shared_ptr<LiveClient>& viewer)
{
    bool last = false;
    {
        std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
        auto it = std::find(viewers_.begin(), viewers_.end(), viewer);
        if (it == viewers_.end())
            return;
        viewers_.erase(it);
        last = viewers_.empty();
    }
    if (last) {
        std::lock_guard<bedrock::MyMutex> encodeGuard(encodeLock_);
        stopEncoding();
    }
}

bool LiveService::startEncoding()
{
    if (encodeThread_.joinable())
        encodeThread_.join();  // a stream that gave up by itself
    {
        std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
        announced_ = false;
    }
    encodeEnded_ = false;
    stopFlag_ = false;
    return bedrock::tryStartThread(encodeThread_, [this] { encodeThread(); });
}

void LiveService::stopEncoding()
{
    {
        std::lock_guard<std::mutex> wakeGuard(wakeLock_);
        stopFlag_ = true;
    }
    wake_.notify_all();
    if (encodeThread_.joinable())
        encodeThread_.join();
    encodeEnded_ = false;
}

bool LiveService::sleepUnlessStopped(std::int64_t ms)
{
    std::unique_lock<std::mutex> wakeGuard(wakeLock_);
    return !wake_.wait_for(wakeGuard, std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)),
                           [this] { return stopFlag_.load(); });
}

void LiveService::broadcast(const std::string& className, const Json::Value& inner, const void* payload,
                            std::size_t len, LiveFrameKind kind)
{
    if (stopFlag_)
        return;
    auto frame = buildFrame(className, inner, payload, len);
    std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
    for (const auto& viewer : viewers_)
        viewer->send(frame, kind);
}

void LiveService::encodeThread()
{
    const std::uint64_t subscriber = capture_.start(static_cast<float>(kFrameRate));
    const int captureWidth = capture_.width();
    const int captureHeight = capture_.height();
    streaming_ = true;
    const bool opened = encodeFrames(captureWidth, captureHeight);
    // Marked before the wind-down, so that a viewer arriving meanwhile starts
    // a new stream instead of waiting on this one.
    if (!opened)
        encodeEnded_ = true;
    capture_.stop(subscriber);
    streaming_ = false;

    // The last word goes out even though the stop flag is set.
    Json::Value close(Json::objectValue);
    close["dataLength"] = 0;
    auto frame = buildFrame(std::string(msg::MsgLiveClose), close, nullptr, 0);
    {
        std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
        for (const auto& viewer : viewers_)
            viewer->send(frame, LiveFrameKind::Control);
    }
}

bool LiveService::encodeFrames(int captureWidth, int captureHeight)
{
    const EncodedSize size = ScreenEncoder::encodedSize(captureWidth, captureHeight);
    EncoderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.fps = kFrameRate;
    settings.bitRate = kBitRate;
    settings.bitRateTolerance = static_cast<int>(kBitRate / 2);
    settings.gopSize = kFrameRate * 8;
    ScreenEncoder encoder;
    const bool opened = encoder.open(settings, captureWidth, captureHeight);

    {
        std::lock_guard<bedrock::MyMutex> guard(viewerLock_);
        const auto extradata = encoder.extradata();
        header_.fillBuffer(extradata.data(), extradata.size());
        openMessage_ = Json::Value(Json::objectValue);
        openMessage_["width"] = size.width;
        openMessage_["height"] = size.height;
        openMessage_["frameRate"] = static_cast<double>(kFrameRate);
        openMessage_["bitrate"] = static_cast<Json::Int64>(kBitRate);
        announced_ = true;
        auto frame = buildFrame(std::string(msg::MsgLiveOpen), openMessage_, header_.getBuffer(), header_.getLen());
        for (const auto& viewer : viewers_)
            viewer->send(frame, LiveFrameKind::Control);
    }
    if (!opened) {
        bedrock::logout("LiveService: the encoder did not open; the stream ends");
        return false;
    }

    while (!stopFlag_) {
        const std::int64_t t0 = bedrock::gettime();
        if (encoder.scaleCurrentFrame(capture_)) {
            encoder.encode([this](const EncodedPacket& packet) {
                Json::Value data(Json::objectValue);
                data["keyFrame"] = packet.keyFrame;
                broadcast(std::string(msg::MsgLiveData), data, packet.data, static_cast<std::size_t>(packet.size),
                          packet.keyFrame ? LiveFrameKind::KeyData : LiveFrameKind::Data);
            });
        }
        sleepUnlessStopped(kPeriodMs - (bedrock::gettime() - t0));
    }
    return true;
}
