// VoiceDecoder: FAAD2 set up for 16-bit output with 5.1 mixed down to stereo.
#include "VoiceDecoder.h"

#include <neaacdec.h>

#include "bedrock/Bedrock.h"

namespace {

NeAACDecHandle handle(void* decoder)
{
    return static_cast<NeAACDecHandle>(decoder);
}

}  // namespace

VoiceDecoder::~VoiceDecoder()
{
    close();
}

bool VoiceDecoder::open(PcmCallback onPcm)
{
    close();
    NeAACDecHandle decoder = NeAACDecOpen();
    if (!decoder) {
        bedrock::logout("VoiceDecoder: the AAC decoder did not open");
        return false;
    }
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 1;
    NeAACDecSetConfiguration(decoder, config);
    decoder_ = decoder;
    onPcm_ = std::move(onPcm);
    initialised_ = false;
    loggedTrouble_ = false;
    return true;
}

void VoiceDecoder::close()
{
    if (decoder_)
        NeAACDecClose(handle(decoder_));
    decoder_ = nullptr;
    initialised_ = false;
    pcm_.clear();
    pcm_.shrink_to_fit();
}

void VoiceDecoder::decode(const std::uint8_t* data, std::size_t length)
{
    if (!decoder_ || !data || length == 0)
        return;
    // FAAD2 takes a non-const buffer but only reads it.
    auto* bytes = const_cast<unsigned char*>(data);
    const auto size = static_cast<unsigned long>(length);
    unsigned long offset = 0;
    if (!initialised_) {
        unsigned long sampleRate = 0;
        unsigned char channels = 0;
        // The phone's stream is ADTS. FAAD2 takes anything else for headerless
        // AAC and sets itself up with made-up values that no later chunk
        // decodes against, so such a chunk must not set it up.
        const bool adts = length >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
        const long used = adts ? NeAACDecInit(handle(decoder_), bytes, size, &sampleRate, &channels) : -1;
        if (used < 0 || static_cast<unsigned long>(used) > size) {
            if (!loggedTrouble_)
                bedrock::logout("VoiceDecoder: a voice chunk without a readable AAC header was dropped");
            loggedTrouble_ = true;
            return;
        }
        initialised_ = true;
        offset = static_cast<unsigned long>(used);
    }
    pcm_.clear();
    int rate = 0;
    int channels = 0;
    bool troubled = false;
    while (offset < size) {
        NeAACDecFrameInfo info{};
        void* samples = NeAACDecDecode(handle(decoder_), &info, bytes + offset, size - offset);
        if (info.error) {
            if (!loggedTrouble_)
                bedrock::logout("VoiceDecoder: a voice frame did not decode: %s", NeAACDecGetErrorMessage(info.error));
            troubled = true;
            break;
        }
        if (samples && info.samples > 0) {
            // A change of format mid-chunk: what came before goes on first.
            if (!pcm_.empty() && (static_cast<int>(info.samplerate) != rate || info.channels != channels))
                handOn(rate, channels);
            rate = static_cast<int>(info.samplerate);
            channels = info.channels;
            const auto* first = static_cast<const std::uint8_t*>(samples);
            pcm_.insert(pcm_.end(), first, first + info.samples * sizeof(std::int16_t));
        }
        if (info.bytesconsumed == 0)
            break;
        offset += info.bytesconsumed;
    }
    loggedTrouble_ = troubled;
    if (!pcm_.empty())
        handOn(rate, channels);
}

void VoiceDecoder::handOn(int sampleRate, int channels)
{
    if (onPcm_ && sampleRate > 0 && channels > 0)
        onPcm_(reinterpret_cast<const std::int16_t*>(pcm_.data()), pcm_.size(), sampleRate, channels);
    pcm_.clear();
}
