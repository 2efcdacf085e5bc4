// AudioInputInterface: routes the AudioInput's blocks to the virtual onData.
#include "AudioInputInterface.h"

AudioInputInterface::AudioInputInterface(std::shared_ptr<plat::AudioCapture> capture)
    : input_(std::make_unique<AudioInput>(std::move(capture)))
{
    input_->setCallback(&AudioInputInterface::route, this);
}

AudioInputInterface::~AudioInputInterface()
{
    // A class that overrides onData stops before its own part is gone; this
    // stop covers the plain callback.
    input_->stop();
}

void AudioInputInterface::route(const void* data, int len, void* self)
{
    static_cast<AudioInputInterface*>(self)->onData(data, len);
}
