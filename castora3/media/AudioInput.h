// AudioInput: the capture behind AudioInputInterface. It lists the capture
// devices (the sound server's sources, then the pseudo-device "Loopback" for
// what the speakers play), opens one, and delivers its PCM in blocks from a
// capture thread of its own: 4096-frame blocks from a device, whatever
// arrived every 40 ms from the loopback.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioDeviceInfo.h"
#include "platform/AudioCapture.h"

class AudioInput {
public:
    // Gets each block, valid only during the call, on the capture thread.
    using DataCallback = void (*)(const void* data, int len, void* userData);

    static constexpr int kDeviceBlockFrames = 4096;
    static constexpr int kLoopbackPeriodMs = 40;

    explicit AudioInput(std::shared_ptr<plat::AudioCapture> capture);
    virtual ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Called with each block when no callback is set.
    virtual void onData(const void* data, int len) {}

    // Replaces out with the devices; returns how many.
    int listDevices(std::vector<AudioDeviceInfo>& out);
    // Opens a device. sampleRate, channels and bitsPerSample are the asked
    // format on entry and the format delivered on return (the loopback gives
    // the output's own, as 32-bit float). Refused while a device is open.
    bool open(const AudioDeviceInfo& device, int& sampleRate, int& channels, int& bitsPerSample);
    // Starts the capture thread; false without an open device or when started.
    bool start();
    // Wakes and joins the capture thread and releases the device. No block is
    // delivered once it returns; safe when nothing is open, and twice.
    void stop();
    void setCallback(DataCallback callback, void* userData);

    bool isCapturing() const;

private:
    void captureThread();
    void deliver(const std::uint8_t* data, std::size_t len);

    std::shared_ptr<plat::AudioCapture> capture_;

    // Lock order: controlLock_ before callbackLock_. The capture thread takes
    // only callbackLock_, so stop may join it while holding controlLock_.
    mutable std::mutex controlLock_;  // the stream, the device and the thread
    std::unique_ptr<plat::AudioCaptureStream> stream_;
    AudioDeviceInfo device_;
    std::thread thread_;
    std::atomic<bool> stopFlag_{true};

    std::mutex callbackLock_;  // the callback and its user data
    DataCallback callback_ = nullptr;
    void* userData_ = nullptr;
};
