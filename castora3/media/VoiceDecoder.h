// VoiceDecoder: decodes the phone's voice for the screen recorder. The phone
// sends AAC in ADTS frames, several frames a chunk (MsgVoiceData); the first
// chunk of a recording sets the decoder up from its header. Output is 16-bit
// PCM, 5.1 mixed down to stereo, handed on with its rate and channel count
// (the recorder converts what is not 44.1 kHz stereo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class VoiceDecoder {
public:
    // Interleaved 16-bit samples, valid only during the call.
    using PcmCallback = std::function<void(const std::int16_t* pcm, std::size_t bytes, int sampleRate, int channels)>;

    VoiceDecoder() = default;
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;

    // Opens the decoder; it sets itself up from the first chunk.
    bool open(PcmCallback onPcm);
    // Decodes one chunk. A chunk it cannot set up from is dropped (the next
    // one tries again); a frame that does not decode ends the chunk, and what
    // was decoded before it is still handed on.
    void decode(const std::uint8_t* data, std::size_t length);
    void close();

    bool isInitialised() const { return initialised_; }

private:
    void handOn(int sampleRate, int channels);

    void* decoder_ = nullptr;  // the FAAD2 handle
    bool initialised_ = false;
    PcmCallback onPcm_;
    // Grows to the PCM of the longest chunk instead of a fixed size.
    std::vector<std::uint8_t> pcm_;
    // Bad chunks come in runs; one log line a run.
    bool loggedTrouble_ = false;
};
