// AudioInput: device list, open, and the capture thread over the platform's
// sound capture.
#include "AudioInput.h"

#include "bedrock/Bedrock.h"

namespace {

// The most the loopback gathers for one delivery: far more than 40 ms of any
// format an output runs at, so every delivery holds all that arrived.
constexpr std::size_t kLoopbackGatherBytes = 4 * 1024 * 1024;
// A device read waits this long before looking at the stop flag again; stop
// wakes it sooner.
constexpr int kDeviceReadWaitMs = 500;

}  // namespace

AudioInput::AudioInput(std::shared_ptr<plat::AudioCapture> capture) : capture_(std::move(capture)) {}

AudioInput::~AudioInput()
{
    stop();
}

int AudioInput::listDevices(std::vector<AudioDeviceInfo>& out)
{
    out.clear();
    std::vector<plat::AudioSourceInfo> sources;
    if (capture_ && capture_->listSources(sources)) {
        for (const auto& source : sources)
            out.push_back({bedrock::str2wstr(source.description.empty() ? source.name : source.description),
                           source.name, AudioDeviceInfo::kCaptureDevice});
    }
    out.push_back({L"Loopback", {}, AudioDeviceInfo::kLoopback});
    return static_cast<int>(out.size());
}

bool AudioInput::open(const AudioDeviceInfo& device, int& sampleRate, int& channels, int& bitsPerSample)
{
    std::lock_guard<std::mutex> guard(controlLock_);
    if (stream_ || thread_.joinable() || !capture_)
        return false;
    std::string error;
    std::unique_ptr<plat::AudioCaptureStream> stream;
    if (device.type == AudioDeviceInfo::kLoopback) {
        stream = capture_->openMonitor(&error);
    } else if (device.type == AudioDeviceInfo::kCaptureDevice) {
        plat::AudioFormat asked;
        asked.sampleRate = sampleRate;
        asked.channels = channels;
        asked.bitsPerSample = bitsPerSample;
        stream = capture_->openSource(device.guid, asked, kDeviceBlockFrames, &error);
    } else {
        error = "no such kind of device here";
    }
    if (!stream) {
        bedrock::logout("AudioInput: \"%s\" did not open: %s", bedrock::wstr2str(device.name).c_str(),
                        error.c_str());
        return false;
    }
    const plat::AudioFormat format = stream->format();
    sampleRate = format.sampleRate;
    channels = format.channels;
    bitsPerSample = format.bitsPerSample;
    stream_ = std::move(stream);
    device_ = device;
    return true;
}

bool AudioInput::start()
{
    std::lock_guard<std::mutex> guard(controlLock_);
    if (!stream_ || thread_.joinable())
        return false;
    stopFlag_ = false;
    if (!bedrock::tryStartThread(thread_, [this] { captureThread(); })) {
        bedrock::logout("AudioInput: no thread for \"%s\"; nothing is captured",
                        bedrock::wstr2str(device_.name).c_str());
        return false;
    }
    return true;
}

void AudioInput::stop()
{
    std::lock_guard<std::mutex> guard(controlLock_);
    stopFlag_ = true;
    if (stream_)
        stream_->wake();
    if (thread_.joinable())
        thread_.join();
    stream_.reset();
}

void AudioInput::setCallback(DataCallback callback, void* userData)
{
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback_ = callback;
    userData_ = userData;
}

bool AudioInput::isCapturing() const
{
    std::lock_guard<std::mutex> guard(controlLock_);
    return thread_.joinable();
}

void AudioInput::captureThread()
{
    // stream_ and device_ do not change while this thread runs: open refuses
    // and stop joins before releasing them.
    const bool loopback = device_.type == AudioDeviceInfo::kLoopback;
    const std::size_t blockBytes =
        loopback ? kLoopbackGatherBytes
                 : static_cast<std::size_t>(kDeviceBlockFrames) * static_cast<std::size_t>(stream_->format().frameBytes());
    std::vector<std::uint8_t> gathered;
    // What the server kept between the open and the start is older than the
    // start: delivering it would put sound ahead of the moment it belongs to.
    while (!stopFlag_ &&
           stream_->read(gathered, kLoopbackGatherBytes, 0) == plat::AudioCaptureStream::ReadResult::Ok &&
           gathered.size() >= kLoopbackGatherBytes)
        gathered.clear();
    gathered.clear();
    gathered.reserve(loopback ? 65536 : blockBytes);
    while (!stopFlag_) {
        const auto result = stream_->read(gathered, blockBytes, loopback ? kLoopbackPeriodMs : kDeviceReadWaitMs);
        if (result == plat::AudioCaptureStream::ReadResult::Woken)
            break;
        if (result == plat::AudioCaptureStream::ReadResult::Failed) {
            bedrock::logout("AudioInput: the capture ended: the sound server went away");
            break;
        }
        if (!gathered.empty() && (loopback || gathered.size() >= blockBytes)) {
            deliver(gathered.data(), gathered.size());
            gathered.clear();
        }
    }
}

void AudioInput::deliver(const std::uint8_t* data, std::size_t len)
{
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (callback_)
        callback_(data, static_cast<int>(len), userData_);
    else
        onData(data, static_cast<int>(len));
}
