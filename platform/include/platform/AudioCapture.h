// AudioCapture: sound captured from the sound server, for the screen
// recorder's audio track. It lists the capture sources (microphones, line
// inputs), opens one of them at a format the server converts to, or opens
// the monitor of the default output (what the speakers play). Reading is
// pulled by the caller's capture thread, with bounded waits and a wake-up
// from any thread, so neither a missing nor a stuck server can hold a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct AudioSourceInfo {
    std::string name;         // the server's name: what openSource takes
    std::string description;  // what a user reads
};

// Interleaved little-endian samples: 32-bit float when isFloat, else signed
// integers (8 bits unsigned).
struct AudioFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;
    bool isFloat = false;

    int frameBytes() const { return channels * bitsPerSample / 8; }
};

// One open capture. Reads come from one thread at a time; wake from any.
class AudioCaptureStream {
public:
    enum class ReadResult { Ok, Woken, Failed };

    virtual ~AudioCaptureStream() = default;
    virtual AudioFormat format() const = 0;
    // Appends what was captured to out until out holds maxBytes or waitMs
    // have passed. Woken at once after wake(); Failed when the server is gone.
    virtual ReadResult read(std::vector<std::uint8_t>& out, std::size_t maxBytes, int waitMs) = 0;
    // From any thread: the read in progress, and every later one, returns Woken.
    virtual void wake() = 0;
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // The capture sources that are not monitors of an output, in the server's
    // order. False, out empty, when no server answers.
    virtual bool listSources(std::vector<AudioSourceInfo>& out) = 0;
    // Opens a source at the asked format (the server converts), delivering
    // in fragments of blockFrames frames. Null, with the reason, on failure.
    virtual std::unique_ptr<AudioCaptureStream> openSource(const std::string& name, const AudioFormat& format,
                                                           int blockFrames, std::string* error) = 0;
    // Opens the default output's monitor as 32-bit float at the output's own
    // rate and channels. Null, with the reason, on failure.
    virtual std::unique_ptr<AudioCaptureStream> openMonitor(std::string* error) = 0;
};

// PulseAudio: never starts a server, and gives every connection, query and
// stream set-up at most timeoutMs. An empty server name is the default one.
std::shared_ptr<AudioCapture> openPulseAudioCapture(const std::string& server = {}, int timeoutMs = 2000);
// The capture the program uses.
std::shared_ptr<AudioCapture> systemAudioCapture();

}  // namespace plat
