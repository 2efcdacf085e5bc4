// The phone's sound through the PC: AAC frames in, 44.1 kHz stereo out, the
// short queue, refused starts, and the conversion of a stream whose rate and
// channels change midway.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "MediaFixtures.h"
#include "MediaTestSupport.h"
#include "media/AudioPlayer.h"
#include "media/PcmConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using fixtures::Bytes;

// A player whose output never runs: the test pulls the sound itself.
std::unique_ptr<AudioPlayer> pulledByHand()
{
    return std::make_unique<AudioPlayer>([](AudioPlayer&) { return std::make_unique<PcmPlayer>(); });
}

std::vector<std::int16_t> pull(AudioPlayer& player, int chunks)
{
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(chunks) * 8192 / 2);
    for (int i = 0; i < chunks; ++i)
        AudioPlayer::fillAudio(reinterpret_cast<std::uint8_t*>(pcm.data()) + i * 8192, 8192, &player);
    return pcm;
}

TEST(PhoneAudioQueue, DropRule)
{
    struct Case {
        std::size_t queued, after;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{23, 24}, Case{24, 25}, Case{25, 1}, Case{40, 1}})
        EXPECT_EQ(AudioPlayer::queuedAfterPush(c.queued), c.after) << c.queued;
}

TEST(PhoneAudio, FortyEightKilohertzMonoComesOutAsStereoAtTheSamePitch)
{
    const fixtures::AacStream aac = fixtures::encodeAac(48000, 1, 0.45, 1000.0);
    ASSERT_GE(aac.frames.size(), 20u);
    auto player = pulledByHand();
    player->start(aac.config.size(), 1, 48000, aac.config.data());
    ASSERT_TRUE(player->isPlaying());
    for (std::size_t i = 0; i < 20; ++i)
        player->push(aac.frames[i].data(), aac.frames[i].size());

    // 20 frames of 1024 samples at 48 kHz: about 0.43 s, 18 800 frames at 44.1 kHz.
    const std::vector<std::int16_t> pcm = pull(*player, 4);
    const std::size_t frames = pcm.size() / 2;
    for (std::size_t i = 0; i < frames; ++i)
        ASSERT_EQ(pcm[i * 2], pcm[i * 2 + 1]) << "frame " << i;
    // Past the encoder's priming, a full-scale tone at 1 kHz.
    const std::int16_t* steady = pcm.data() + 2 * 4096;
    const std::size_t steadyFrames = frames - 4096;
    EXPECT_NEAR(fixtures::toneFrequency(steady, steadyFrames, 0, 44100), 1000.0, 15.0);
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 8000);
    // A chunk holds the sound of about 2.2 frames; only what is due is taken.
    EXPECT_GE(player->queuedFrames(), 10u);
    EXPECT_LE(player->queuedFrames(), 12u);

    // Once the queue runs dry the output gets silence.
    pull(*player, 10);
    const std::vector<std::int16_t> quiet = pull(*player, 1);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::int16_t s) { return s == 0; }));
    player->stop();
    EXPECT_FALSE(player->isPlaying());
}

TEST(PhoneAudio, TheTwentySixthFrameFindsTwentyFiveQueuedAndIsQueuedAlone)
{
    const fixtures::AacStream aac = fixtures::encodeAac(44100, 2, 0.1, 440.0);
    auto player = pulledByHand();
    player->start(aac.config.size(), 2, 44100, aac.config.data());
    const Bytes& frame = aac.frames.front();
    for (int i = 0; i < 25; ++i)
        player->push(frame.data(), frame.size());
    EXPECT_EQ(player->queuedFrames(), 25u);
    player->push(frame.data(), frame.size());
    EXPECT_EQ(player->queuedFrames(), 1u);
}

TEST(PhoneAudio, RefusedStartsLeaveNothingPlayingAndPushesAreIgnored)
{
    const fixtures::AacStream aac = fixtures::encodeAac(44100, 2, 0.1, 440.0);
    const Bytes oversized(33, 0x12);
    struct Case {
        const char* what;
        std::size_t length;
        int channels, rate;
        const std::uint8_t* config;
    };
    const Case cases[] = {
        {"configuration over 32 bytes", oversized.size(), 2, 44100, oversized.data()},
        {"no channels", aac.config.size(), 0, 44100, aac.config.data()},
        {"no sample rate", aac.config.size(), 2, 0, aac.config.data()},
        {"negative channels", aac.config.size(), -2, 44100, aac.config.data()},
    };
    for (const Case& c : cases) {
        auto player = pulledByHand();
        player->push(aac.frames[0].data(), aac.frames[0].size());  // before any start
        EXPECT_EQ(player->queuedFrames(), 0u) << c.what;
        player->start(c.length, c.channels, c.rate, c.config);
        EXPECT_FALSE(player->isPlaying()) << c.what;
        player->push(aac.frames[0].data(), aac.frames[0].size());
        EXPECT_EQ(player->queuedFrames(), 0u) << c.what;
    }
}

TEST(PhoneAudio, ARefusedRestartEndsTheSoundThatPlayed)
{
    const fixtures::AacStream aac = fixtures::encodeAac(44100, 2, 0.1, 440.0);
    auto player = pulledByHand();
    player->start(aac.config.size(), 2, 44100, aac.config.data());
    player->push(aac.frames[0].data(), aac.frames[0].size());
    player->start(aac.config.size(), 0, 44100, aac.config.data());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->queuedFrames(), 0u);
}

TEST(PhoneAudio, TheRealOutputPullsTheQueueAtItsPaceAndStopsFromAnotherThread)
{
    const fixtures::AacStream aac = fixtures::encodeAac(44100, 2, 0.6, 440.0);
    AudioPlayer player;  // the device on the test's null sink, or the silent output
    player.start(aac.config.size(), 2, 44100, aac.config.data());
    ASSERT_TRUE(player.isPlaying());
    for (std::size_t i = 0; i < 20; ++i)
        player.push(aac.frames[i].data(), aac.frames[i].size());
    EXPECT_TRUE(mediatest::waitUntil([&] { return player.queuedFrames() == 0; }));
    // The departure of the phone stops it from the heartbeat thread.
    std::thread([&] { player.stop(); }).join();
    EXPECT_FALSE(player.isPlaying());
}

// Decodes every audio frame of a file and converts it as the players do.
TEST(PcmConverterTest, AStreamWhoseRateAndChannelsChangeMidwayConvertsBothHalves)
{
    const std::string path = (std::filesystem::temp_directory_path() / ("castora-changing-" + std::to_string(getpid()) + ".aac")).string();
    ASSERT_TRUE(fixtures::writeAacChangingMidway(path, 0.5, 1000.0));

    AVFormatContext* input = nullptr;
    ASSERT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    const AVCodecParameters* params = input->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, params);
    ASSERT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    PcmConverter converter;
    bedrock::MyBuffer pcm;
    std::vector<int> channelsSeen;
    while (av_read_frame(input, packet) >= 0) {
        if (avcodec_send_packet(decoder, packet) >= 0) {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                if (channelsSeen.empty() || channelsSeen.back() != frame->ch_layout.nb_channels)
                    channelsSeen.push_back(frame->ch_layout.nb_channels);
                EXPECT_TRUE(converter.convert(*frame, pcm));
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    std::filesystem::remove(path);

    EXPECT_EQ(channelsSeen, (std::vector<int>{2, 1}));
    const std::size_t frames = pcm.getLen() / 4;
    // Two halves of 0.5 s and the encoder's priming and padding; a resampler
    // kept from the first half would take the second at twice its rate.
    EXPECT_GT(frames, 44100u);
    EXPECT_LT(frames, 53000u);
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.getBuffer());
    // The tone keeps its pitch on both sides of the change.
    EXPECT_NEAR(fixtures::toneFrequency(samples + 2 * 2048, 16384, 0, 44100), 1000.0, 15.0);
    EXPECT_NEAR(fixtures::toneFrequency(samples + 2 * (frames - 18432), 16384, 1, 44100), 1000.0, 15.0);
}

}  // namespace
