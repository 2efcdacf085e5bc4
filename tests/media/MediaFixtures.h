// Media made inside the tests with libavcodec and libavformat: AAC frames of a
// tone, media files of solid colours with a tone, and raw H.264 and VP8
// frames as a phone's live video sends them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A sine tone's AAC frames (raw, without ADTS headers) and the decoder
// configuration that goes with them.
struct AacStream {
    Bytes config;
    std::vector<Bytes> frames;
};
AacStream encodeAac(int sampleRate, int channels, double seconds, double toneHz);

struct MediaSpec {
    // Video: solid pictures, colour(frame index); no video when fps is 0.
    int width = 320;
    int height = 240;
    int fps = 0;
    std::function<Rgb(int frame)> colour;
    bool noise = false;  // grain over the colour, so the pictures take their full bit rate
    // Audio: a tone; none when sampleRate is 0.
    int sampleRate = 0;
    int channels = 2;
    double toneHz = 440.0;
    double seconds = 1.0;
};

// H.264 (without B-frames) and AAC in MP4, or as the container the file
// name's extension says. False when the file could not be written.
bool writeMediaFile(const std::string& path, const MediaSpec& spec);
// An MP3 tone with a JPEG cover picture of one colour.
bool writeMp3WithCover(const std::string& path, double seconds, Rgb cover);
// ADTS AAC whose first half is 44.1 kHz stereo and second half 22.05 kHz mono.
bool writeAacChangingMidway(const std::string& path, double secondsEach, double toneHz);

// A phone's live video: each packet one encoded picture, the first carrying
// what the decoder needs to start (H.264 in Annex B form).
std::vector<Bytes> encodeH264Frames(int width, int height, int count, Rgb colour);
std::vector<Bytes> encodeVp8Frames(int width, int height, int count, Rgb colour);

Bytes readFile(const std::string& path);

// The dominant frequency of one channel of interleaved 16-bit stereo, by
// counting rising zero crossings.
double toneFrequency(const std::int16_t* samples, std::size_t frames, int channel, int sampleRate);

}  // namespace fixtures
