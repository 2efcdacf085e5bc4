// PcmConverter: turns decoded audio frames of any channel layout, sample
// format and rate into the sound output's format (44.1 kHz, signed 16-bit,
// stereo). Used by the phone's audio and by the media player's sound.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "bedrock/Bedrock.h"

struct AVFrame;
struct SwrContext;

class PcmConverter {
public:
    PcmConverter() = default;
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // Appends the frame's sound to out. The resampler is made anew whenever a
    // frame's layout, format or rate differs from what it was made for: one
    // made for more channels would read past a frame of fewer. False, with
    // nothing appended, when the frame cannot be converted.
    bool convert(const AVFrame& frame, bedrock::MyBuffer& out);
    void reset();

    // The frame's own layout when it names as many channels as the frame
    // has, else the default layout for that many channels.
    static AVChannelLayout layoutOf(const AVFrame& frame);

private:
    bool makeResampler(const AVChannelLayout& layout, int format, int rate);

    SwrContext* resampler_ = nullptr;
    AVChannelLayout layout_{};
    int format_ = -1;
    int rate_ = 0;
};
