// AudioInputInterface: the audio capture the screen recorder uses when it
// records without the phone's voice: the PC's own sound (the "Loopback"
// device) or a microphone or line input. Every call goes to the AudioInput
// it owns; blocks reach onData, or the plain callback once one is set, on the
// capture thread.
#pragma once

#include <memory>
#include <vector>

#include "AudioDeviceInfo.h"
#include "AudioInput.h"

class AudioInputInterface {
public:
    explicit AudioInputInterface(std::shared_ptr<plat::AudioCapture> capture = plat::systemAudioCapture());
    // Stops and releases everything: no block arrives after it.
    virtual ~AudioInputInterface();
    AudioInputInterface(const AudioInputInterface&) = delete;
    AudioInputInterface& operator=(const AudioInputInterface&) = delete;

    virtual void onData(const void* data, int len) {}

    int listDevices(std::vector<AudioDeviceInfo>& out) { return input_->listDevices(out); }
    bool open(const AudioDeviceInfo& device, int& sampleRate, int& channels, int& bitsPerSample)
    {
        return input_->open(device, sampleRate, channels, bitsPerSample);
    }
    bool start() { return input_->start(); }
    void stop() { input_->stop(); }
    void setCallback(AudioInput::DataCallback callback, void* userData) { input_->setCallback(callback, userData); }

private:
    static void route(const void* data, int len, void* self);

    std::unique_ptr<AudioInput> input_;
};
