// AudioInputInterface: routes the AudioInput's blocks to the virtual onData.
#include "AudioInputInterface.h"

AudioInputInterface::AudioInputInterface(std::shared_ptr<plat::AudioCapture> capture)
    : input_(std::make_unique<AudioInput>(std::move(capture)))
{
    input_->setCallback(&AudioInputInterface::route, this);
}

AudioInputInterface::~AudioInputInterface()
{
    // Before the derived part of this object is gone no block may still be
    // on its way to onData: the derived destructor has run already, so stop
    // here only guards the plain-callback case; users stop first.
    input_->stop();
}

void AudioInputInterface::route(const void* data, int len, void* self)
{
    static_cast<AudioInputInterface*>(self)->onData(data, len);
}
