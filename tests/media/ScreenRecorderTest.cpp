// The screen recorder against a fake screen and a scripted sound server: the
// choice of sound source, and short recordings read back with the codec
// library (sizes, formats, rising times, tracks that end together, the tone
// that went in), with pauses, a second start and a stop that meets the voice.
#include <gtest/gtest.h>

#include <QImage>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

#include "MediaTestSupport.h"
#include "RecorderTestSupport.h"
#include "ThreadRefusal.h"
#include "bedrock/Bedrock.h"
#include "media/PcmPlayer.h"
#include "media/ScreenCaptureService.h"
#include "media/ScreenRecorder.h"
#include "platform/testing/ScriptedAudioCapture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plat::testing::ScriptedAudioCapture;

plat::ScreenSourceFactory fakeScreen(int width, int height)
{
    return [=](std::string*) -> std::unique_ptr<plat::ScreenSource> {
        return std::make_unique<plat::FakeScreenSource>(width, height);
    };
}

// The share of a tone in the decoded track between two moments (seconds).
double toneBetween(const recordertest::Probe& probe, double hz, double from, double to)
{
    const auto at = [&](double s) {
        return probe.sound.begin() + static_cast<std::ptrdiff_t>(std::clamp(s * 44100, 0.0, double(probe.sound.size())));
    };
    return recordertest::toneShare(std::vector<float>(at(from), at(to)), 44100, hz);
}

double loudness(const recordertest::Probe& probe, double from, double to)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(from * 44100); i < std::min(probe.sound.size(), std::size_t(to * 44100)); ++i, ++n)
        sum += double(probe.sound[i]) * probe.sound[i];
    return n ? std::sqrt(sum / n) : 0;
}

// Runs a recorder's clock ten times as fast as the wall's while it lives, so
// a fragment (a key frame every 5 s) comes every half second.
class FastClock {
public:
    explicit FastClock(std::atomic<std::int64_t>& clockUs)
        : ticker_([this, &clockUs] {
              while (ticking_) {
                  clockUs += 10'000;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~FastClock()
    {
        ticking_ = false;
        ticker_.join();
    }

private:
    std::atomic<bool> ticking_{true};
    std::thread ticker_;
};

std::int64_t fileBytes(const std::string& path)
{
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(bytes);
}

bool isFragmented(const std::string& path)
{
    const auto boxes = recordertest::topLevelBoxes(path);
    return std::count(boxes.begin(), boxes.end(), "moof") > 0;
}

bool isPlain(const std::string& path)
{
    const auto boxes = recordertest::topLevelBoxes(path);
    return !boxes.empty() && boxes.back() == "moov" && std::count(boxes.begin(), boxes.end(), "moof") == 0;
}

class ScreenRecorderTest : public ::testing::Test {
protected:
    ScreenRecorderTest()
    {
        char pattern[] = "/tmp/castora-recorder.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        sound->setMonitor({48000, 2, 32, true}, true);
        sound->setSignal(ScriptedAudioCapture::tone(1000, 0.5));
    }
    ~ScreenRecorderTest() override
    {
        recorder_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    ScreenRecorder& recorder()
    {
        if (!recorder_) {
            ScreenRecorder::Environment env;
            env.capture = &capture;
            env.audioCapture = sound;
            env.openSilenceOutput = [this]() -> std::unique_ptr<PcmPlayer> {
                ++silenceOpens;
                if (!silenceOpens_)
                    return nullptr;
                auto player = std::make_unique<PcmPlayer>();
                player->openOrNull(nullptr, &fillSilence, ScreenRecorder::kSilenceChunkFrames);
                return player;
            };
            if (fakeClock)
                env.clockUs = [this] { return clockUs.load(); };
            env.disk = disk.disk();
            recorder_ = std::make_unique<ScreenRecorder>(std::move(env));
        }
        return *recorder_;
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Waits until the file has grown by this many fragments.
    void waitForFragments(const std::string& file, int fragments)
    {
        for (int i = 0; i < fragments; ++i) {
            const std::int64_t before = fileBytes(file);
            ASSERT_TRUE(mediatest::waitUntil([&] { return fileBytes(file) > before; }));
        }
    }
    // A recording of a few fragments on the fast clock, left as it was
    // written (no room for its rewrite).
    std::string fragmentedRecording(const std::string& name, int fragments)
    {
        const std::string file = path(name);
        fakeClock = true;
        const FastClock fast(clockUs);
        EXPECT_TRUE(recorder().record(file, false, params(), ""));
        waitForFragments(file, fragments);
        const std::int64_t room = disk.room.exchange(0);
        EXPECT_TRUE(recorder().stop());
        recorder().waitFinished();
        disk.room = room;
        return file;
    }
    static RecordParameters params(int fps = 10) { return RecordParameters::fromSettings(fps, 1); }

    // Records for the given time, then stops.
    void recordFor(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

    ScreenCaptureService capture{fakeScreen(161, 121)};
    std::shared_ptr<ScriptedAudioCapture> sound = std::make_shared<ScriptedAudioCapture>();
    int silenceOpens = 0;
    bool silenceOpens_ = true;
    // Set before the first recorder(): the recorder reads clockUs instead of
    // the real clock.
    bool fakeClock = false;
    std::atomic<std::int64_t> clockUs{7'000'000};
    recordertest::TestDisk disk;

private:
    std::string dir_;
    std::unique_ptr<ScreenRecorder> recorder_;
};

TEST_F(ScreenRecorderTest, SourceChoiceFollowsTheOrderAndNeverLeavesASubscription)
{
    struct Case {
        const char* what;
        bool voice;
        bool serverUp;
        bool monitorOpens;
        std::vector<ScriptedAudioCapture::Source> sources;
        bool silenceOpens;
        bool opens;
        ScreenRecorder::AudioSource source;
        std::vector<std::string> tried;
        int silenceCalls;
    };
    const Case cases[] = {
        {"voice opens no device", true, true, true, {{"mic", "Mic"}}, true, true, ScreenRecorder::AudioSource::Voice, {}, 0},
        {"loopback first", false, true, true, {{"mic", "Mic"}}, true, true, ScreenRecorder::AudioSource::Loopback,
         {"monitor"}, 1},
        {"loopback without silence", false, true, true, {}, false, true, ScreenRecorder::AudioSource::Loopback,
         {"monitor"}, 1},
        {"then devices in order", false, true, false, {{"a", "A", false}, {"b", "B"}, {"c", "C"}}, true, true,
         ScreenRecorder::AudioSource::CaptureDevice, {"monitor", "a", "b"}, 0},
        {"nothing opens", false, true, false, {{"a", "A", false}}, true, false, ScreenRecorder::AudioSource::NoSound,
         {"monitor", "a"}, 0},
        {"no server", false, false, true, {{"a", "A"}}, true, false, ScreenRecorder::AudioSource::NoSound, {"monitor"}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        sound = std::make_shared<ScriptedAudioCapture>();
        sound->setServerUp(c.serverUp);
        sound->setMonitor({48000, 2, 32, true}, c.monitorOpens);
        sound->setSources(c.sources);
        silenceOpens = 0;
        silenceOpens_ = c.silenceOpens;
        ScreenRecorder::Environment env;
        env.capture = &capture;
        env.audioCapture = sound;
        env.openSilenceOutput = [this]() -> std::unique_ptr<PcmPlayer> {
            ++silenceOpens;
            if (!silenceOpens_)
                return nullptr;
            auto player = std::make_unique<PcmPlayer>();
            player->openOrNull(nullptr, &fillSilence, ScreenRecorder::kSilenceChunkFrames);
            return player;
        };
        ScreenRecorder recorder(std::move(env));
        const std::string file = path("choice" + std::to_string(n++) + ".MP4");
        EXPECT_EQ(recorder.open(file, c.voice, params()), c.opens) << c.what;
        EXPECT_EQ(recorder.audioSource(), c.source) << c.what;
        std::vector<std::string> tried;
        for (const auto& open : sound->opens()) {
            tried.push_back(open.source);
            if (open.source != "monitor") {  // devices are asked for 44.1 kHz, stereo, 16 bits
                EXPECT_EQ(open.asked.sampleRate, 44100);
                EXPECT_EQ(open.asked.channels, 2);
                EXPECT_EQ(open.asked.bitsPerSample, 16);
            }
        }
        EXPECT_EQ(tried, c.tried) << c.what;
        EXPECT_EQ(silenceOpens, c.silenceCalls) << c.what;
        EXPECT_EQ(recorder.hasSilenceOutput(), c.silenceCalls > 0 && c.silenceOpens) << c.what;
        if (!c.opens) {
            EXPECT_FALSE(fs::exists(file)) << c.what;
            EXPECT_EQ(capture.subscriberCount(), 0) << c.what;
            EXPECT_EQ(sound->liveStreams(), 0) << c.what;
        }
        recorder.stop();
        EXPECT_EQ(capture.subscriberCount(), 0) << c.what;
        EXPECT_EQ(sound->liveStreams(), 0) << c.what;
        EXPECT_FALSE(recorder.isRecording());
    }
}

TEST_F(ScreenRecorderTest, AScreenWithoutAnEvenPixelFailsTheOpen)
{
    // 1x1 rounds down to nothing: the open fails and releases the capture.
    ScreenCaptureService tiny(fakeScreen(1, 1));
    ScreenRecorder::Environment env;
    env.capture = &tiny;
    env.audioCapture = sound;
    ScreenRecorder recorder(std::move(env));
    const std::string file = path("tiny.MP4");
    EXPECT_FALSE(recorder.open(file, true, params()));
    EXPECT_EQ(tiny.subscriberCount(), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(ScreenRecorderTest, LoopbackRecordingHoldsEvenSizedVideoAndTheToneAt44k)
{
    const std::string file = path("loopback.MP4");
    ASSERT_TRUE(recorder().record(file, false, params(), ""));
    EXPECT_TRUE(recorder().hasSilenceOutput());
    recordFor(std::chrono::milliseconds(1500));
    recorder().stop();
    EXPECT_EQ(capture.subscriberCount(), 0);
    EXPECT_FALSE(recorder().hasSilenceOutput());

    const recordertest::Probe probe(file);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(probe.video.width, 160);  // 161x121 rounded down to even
    EXPECT_EQ(probe.video.height, 120);
    EXPECT_EQ(probe.audio.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(probe.audio.sampleRate, 44100);
    EXPECT_EQ(probe.audio.channels, 2);
    EXPECT_TRUE(probe.video.rising);
    EXPECT_TRUE(probe.audio.rising);
    EXPECT_GE(probe.video.times.size(), 5u);
    EXPECT_EQ(probe.pictures, static_cast<int>(probe.video.times.size()));
    EXPECT_NEAR(probe.video.end, probe.audio.end, 0.4);
    EXPECT_GT(probe.audio.end, 1.0);
    ASSERT_GT(probe.sound.size(), 22050u);
    const std::vector<float> middle(probe.sound.begin() + 4096, probe.sound.end() - 2048);
    EXPECT_GT(recordertest::toneShare(middle, 44100, 1000), 0.8);
    EXPECT_LT(recordertest::toneShare(middle, 44100, 1500), 0.05);
}

TEST_F(ScreenRecorderTest, VoiceOfEitherFormatBecomesTheStereoTrack)
{
    struct Case {
        int rate, channels;
    };
    for (const Case c : {Case{48000, 1}, Case{44100, 2}}) {
        const std::string file = path("voice" + std::to_string(c.rate) + ".MP4");
        const auto chunks = recordertest::chunks(recordertest::adtsTone(c.rate, c.channels, 1.5, 1000), 5);
        ASSERT_TRUE(recorder().record(file, true, params(), ""));
        // Sent at the pace a phone speaks.
        const auto chunkTime = std::chrono::microseconds(5 * 1024 * 1000000LL / c.rate);
        const auto begin = Clock::now();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            std::this_thread::sleep_until(begin + chunkTime * i);
            recorder().feedVoice(chunks[i].data(), chunks[i].size());
        }
        std::this_thread::sleep_until(begin + chunkTime * chunks.size());
        recorder().stop();
        EXPECT_TRUE(sound->opens().empty());

        const recordertest::Probe probe(file);
        ASSERT_TRUE(probe.opened);
        EXPECT_EQ(probe.audio.sampleRate, 44100);
        EXPECT_EQ(probe.audio.channels, 2);
        EXPECT_TRUE(probe.audio.rising);
        EXPECT_LT(std::abs(probe.video.end - probe.audio.end), 0.1) << c.rate;
        EXPECT_GT(toneBetween(probe, 1000, 0.2, 1.3), 0.8) << c.rate;
    }
}

TEST_F(ScreenRecorderTest, SoundThatBeginsLateStartsWhereItBelongs)
{
    // The phone's voice begins a second after the start: the track holds a
    // second of silence first, so the voice stays with the picture.
    const auto chunks = recordertest::chunks(recordertest::adtsTone(44100, 2, 1.0, 1000), 4);
    const std::string file = path("late.MP4");
    ASSERT_TRUE(recorder().record(file, true, params(), ""));
    const auto chunkTime = std::chrono::microseconds(4 * 1024 * 1000000LL / 44100);
    const auto begin = Clock::now() + std::chrono::seconds(1);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::this_thread::sleep_until(begin + chunkTime * (i + 1));  // each chunk leaves once spoken
        recorder().feedVoice(chunks[i].data(), chunks[i].size());
    }
    recorder().stop();

    const recordertest::Probe probe(file);
    ASSERT_TRUE(probe.opened);
    EXPECT_NEAR(probe.audio.end, 2.0, 0.25);
    EXPECT_NEAR(probe.video.end, probe.audio.end, 0.4);
    ASSERT_GT(probe.sound.size(), 80000u);
    const std::vector<float> early(probe.sound.begin() + 4410, probe.sound.begin() + 30000);
    const std::vector<float> late(probe.sound.begin() + 57000, probe.sound.end() - 4410);
    EXPECT_LT(recordertest::toneShare(early, 44100, 1000), 0.05);
    EXPECT_GT(recordertest::toneShare(late, 44100, 1000), 0.8);
}

TEST_F(ScreenRecorderTest, APauseLeavesNoGapInEitherTrack)
{
    const std::string file = path("paused.MP4");
    ASSERT_TRUE(recorder().record(file, false, params(), ""));
    recordFor(std::chrono::milliseconds(600));
    recorder().pause();
    EXPECT_TRUE(recorder().isPaused());
    recordFor(std::chrono::milliseconds(1500));
    recorder().resume();
    recordFor(std::chrono::milliseconds(600));
    recorder().stop();

    const recordertest::Probe probe(file);
    ASSERT_TRUE(probe.opened);
    EXPECT_TRUE(probe.video.rising);
    EXPECT_TRUE(probe.audio.rising);
    // 1.2 s recorded, not 2.7 s.
    EXPECT_LT(probe.video.end, 1.8);
    EXPECT_LT(probe.audio.end, 1.8);
    EXPECT_NEAR(probe.video.end, probe.audio.end, 0.4);
    // No frame waits out the pause: the largest step between frames stays small.
    double step = 0;
    for (std::size_t i = 1; i < probe.video.times.size(); ++i)
        step = std::max(step, probe.video.times[i] - probe.video.times[i - 1]);
    EXPECT_LT(step, 0.5);
}

TEST_F(ScreenRecorderTest, VoiceSitsOnTheRecordingsClockWhereItArrivedAndTheTracksEndTogether)
{
    // A script on the recorder's own clock (milliseconds since the start):
    // voice spoken over [from, to) leaves the phone chunk by chunk, each as
    // soon as it is spoken; a burst arrives all at one moment; pauses and
    // resumes; then the stop.
    struct Voice {
        int from, to;
        double hz;
        bool burst;  // every chunk at `from`, as voice that queued up meanwhile
    };
    struct Case {
        const char* what;
        std::vector<Voice> voice;
        std::vector<std::pair<int, int>> pauses;  // [pause, resume)
        int stopMs;
        double recorded;  // seconds of the recording's clock at the stop
        std::vector<std::tuple<double, double, double>> tones;  // hz over [from, to) of the file
        std::vector<std::pair<double, double>> silent;
    };
    const Case cases[] = {
        {"voice queued while the recording opened is dropped",
         {{0, 500, 440, true}, {0, 1200, 1000, false}}, {}, 1200, 1.2, {{1000, 0.15, 1.1}}, {}},
        {"voice that begins late starts where it arrived", {{1000, 2000, 1000, false}}, {}, 2000, 2.0,
         {{1000, 1.1, 1.95}}, {{0.05, 0.9}}},
        {"voice that ends early leaves silence to the end", {{0, 500, 1000, false}}, {}, 1500, 1.5,
         {{1000, 0.15, 0.45}}, {{0.65, 1.5}}},
        {"a pause leaves out the voice sent meanwhile", {{0, 2200, 1000, false}}, {{600, 1600}}, 2200, 1.2,
         {{1000, 0.15, 0.5}, {1000, 0.7, 1.1}}, {}},
        {"stopped while paused", {{0, 1500, 1000, false}}, {{800, 5000}}, 1500, 0.8, {{1000, 0.15, 0.7}}, {}},
        {"a phone that never speaks has a silent track as long as the picture", {}, {}, 800, 0.8, {}, {{0, 0.8}}},
    };
    fakeClock = true;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t start = clockUs.load();
        const std::string file = path("clock" + std::to_string(n++) + ".MP4");
        ASSERT_TRUE(recorder().record(file, true, params(), ""));
        // Every event in the order of its moment.
        constexpr int kFrames = 4;
        const double chunkMs = kFrames * 1024 * 1000.0 / 44100;
        std::vector<std::pair<double, std::function<void()>>> events;
        for (const Voice& v : c.voice) {
            auto chunks = std::make_shared<std::vector<std::vector<std::uint8_t>>>(
                recordertest::chunks(recordertest::adtsTone(44100, 2, (v.to - v.from) / 1000.0, v.hz), kFrames));
            for (std::size_t i = 0; i < chunks->size(); ++i)
                events.emplace_back(v.burst ? v.from : v.from + chunkMs * (i + 1), [this, chunks, i] {
                    recorder().feedVoice((*chunks)[i].data(), (*chunks)[i].size());
                });
        }
        for (const auto& [pause, resume] : c.pauses) {
            events.emplace_back(pause, [this] { recorder().pause(); });
            events.emplace_back(resume, [this] { recorder().resume(); });
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [ms, act] : events) {
            if (ms > c.stopMs)
                break;
            clockUs = start + static_cast<std::int64_t>(ms * 1000);
            act();
        }
        clockUs = start + c.stopMs * 1000LL;
        recorder().stop();
        clockUs = clockUs + 60'000'000;  // the next recording starts well after

        const recordertest::Probe probe(file);
        ASSERT_TRUE(probe.opened);
        EXPECT_TRUE(probe.video.rising);
        EXPECT_TRUE(probe.audio.rising);
        // The picture lasts to the stop, and at most one frame (a tenth of a
        // second) past it.
        EXPECT_GE(probe.video.end, c.recorded - 0.001);
        EXPECT_LE(probe.video.end, c.recorded + 0.101);
        EXPECT_LT(std::abs(probe.audio.end - probe.video.end), 0.1)
            << "audio " << probe.audio.end << " s, video " << probe.video.end << " s";
        for (const auto& [hz, from, to] : c.tones)
            EXPECT_GT(toneBetween(probe, hz, from, to), 0.8) << hz << " Hz over " << from << "-" << to;
        EXPECT_LT(toneBetween(probe, 440, 0, probe.audio.end), 0.05) << "the dropped voice";
        for (const auto& [from, to] : c.silent)
            EXPECT_LT(loudness(probe, from, to), 0.01) << from << "-" << to;
    }
}

TEST_F(ScreenRecorderTest, AQuietPhoneLeavesNeitherItsNextWordsNorTheStopWaiting)
{
    // The phone falls quiet between a second of words and a second more, or
    // is quiet from the start until its first words, or never speaks; then
    // the stop. While it is quiet the clock moves in steps and the
    // recorder's own thread keeps the track up with it, so the words that
    // come and the stop find at most a second to fill, and the buffer never
    // holds more than a few frames, however long the quiet.
    enum class Words { Around, After, Never };
    struct Case {
        const char* what;
        Words words;
        int quietS;
        int stepS;
    };
    const Case cases[] = {
        {"seconds between words", Words::Around, 5, 1},
        {"minutes between words", Words::Around, 180, 10},
        {"an hour between words", Words::Around, 3600, 60},
        {"seconds before the first words", Words::After, 5, 1},
        {"minutes before the first words", Words::After, 180, 10},
        {"an hour before the first words", Words::After, 3600, 60},
        {"minutes without a word", Words::Never, 180, 10},
    };
    fakeClock = true;
    const auto voice = recordertest::chunks(recordertest::adtsTone(44100, 2, 1.0, 1000), 4);
    const std::int64_t chunkUs = 4 * 1024 * 1000000LL / 44100;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t start = clockUs.load();
        const auto elapsedUs = [&] { return clockUs.load() - start; };
        const auto keptUp = [&] { return recorder().audioTrackUs() >= elapsedUs() - kKeepUpLagUs - 100'000; };
        const auto speak = [&] {
            for (const auto& chunk : voice) {
                clockUs += chunkUs;  // each chunk leaves once spoken
                recorder().feedVoice(chunk.data(), chunk.size());
            }
        };
        const std::string file = path("quiet" + std::to_string(n++) + ".MP4");
        ASSERT_TRUE(recorder().record(file, true, params(), ""));
        if (c.words == Words::Around)
            speak();
        const double quietFromS = elapsedUs() / 1e6;
        for (int quiet = 0; quiet < c.quietS; quiet += c.stepS) {
            clockUs += c.stepS * 1'000'000LL;
            ASSERT_TRUE(mediatest::waitUntil(keptUp, std::chrono::seconds(60)))
                << "the track stayed at " << recorder().audioTrackUs() << " us at " << elapsedUs() << " us";
        }
        const double wordsS = elapsedUs() / 1e6;
        if (c.words != Words::Never)
            speak();
        // What the stop has left to fill is the lag and no more.
        EXPECT_TRUE(keptUp()) << "the track stayed at " << recorder().audioTrackUs() << " us at " << elapsedUs()
                              << " us";
        EXPECT_LT(recorder().audioBufferPeakBytes(), 16u * 1024 * AudioTrackEncoder::kBytesPerSample);
        recorder().stop();
        clockUs += 60'000'000;

        const recordertest::Probe probe(file);
        ASSERT_TRUE(probe.opened);
        EXPECT_TRUE(probe.audio.rising);
        EXPECT_LT(std::abs(probe.audio.end - probe.video.end), 0.1)
            << "audio " << probe.audio.end << " s, video " << probe.video.end << " s";
        if (c.words == Words::Around) {
            EXPECT_GT(toneBetween(probe, 1000, 0.15, 0.9), 0.8) << "the words before the quiet";
        }
        if (c.words != Words::Never) {
            EXPECT_GT(toneBetween(probe, 1000, wordsS + 0.15, wordsS + 0.9), 0.8) << "the words after the quiet";
        }
        ASSERT_GT(probe.sound.size(), static_cast<std::size_t>((wordsS - quietFromS) * 44100));
        EXPECT_LT(loudness(probe, quietFromS + 0.2, wordsS - 0.1), 0.01) << "the quiet";
    }
}

TEST_F(ScreenRecorderTest, AFileWhoseSoundHasNotBegunStillReachesTheDisk)
{
    // The muxer holds pictures back until the sound track catches up with
    // them; a track that stayed empty until the first words held a quiet
    // phone's pictures in memory, where a kill or a crash lost them.
    fakeClock = true;
    const std::int64_t start = clockUs.load();
    const std::string file = path("unspoken.MP4");
    ASSERT_TRUE(recorder().record(file, true, params(), ""));
    for (int second = 1; second <= 14; ++second) {
        clockUs += 1'000'000;
        ASSERT_TRUE(mediatest::waitUntil(
            [&] { return recorder().audioTrackUs() >= clockUs.load() - start - kKeepUpLagUs - 100'000; },
            std::chrono::seconds(60)))
            << "the track stayed at " << recorder().audioTrackUs() << " us at " << second << " s";
    }
    // Read while recording, as a crash would leave it: whole fragments of
    // 6 s, written once the next one begins.
    const recordertest::Probe onDisk(file);
    ASSERT_TRUE(onDisk.opened);
    EXPECT_GE(onDisk.video.end, 6.0);
    EXPECT_GE(onDisk.audio.end, 6.0);
    recorder().stop();
}

TEST_F(ScreenRecorderTest, AFailedWriteEndsTheRecordingAndTheFilePlaysUpToIt)
{
    // The file refuses writes past a limit, as a full disk does: in its
    // header, in its first fragment, in the middle (two fragments in), or
    // when the stop writes its end. The clock runs ten times as fast as the
    // wall's, so a fragment (a key frame every 5 s) comes every half second.
    enum class When { Header, FirstFragment, Middle, Stop };
    struct Case {
        const char* what;
        When when;
    };
    const Case cases[] = {{"in the header", When::Header},
                          {"in the first fragment", When::FirstFragment},
                          {"in the middle", When::Middle},
                          {"at the stop", When::Stop}};
    fakeClock = true;
    std::atomic<bool> ticking{true};
    std::atomic<bool> advancing{true};
    std::thread ticker([&] {
        while (ticking) {
            if (advancing)
                clockUs += 10'000;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto limit = std::make_shared<std::atomic<std::int64_t>>(c.when == When::Header ? 100 : INT64_MAX);
        std::vector<std::string> lines;
        std::mutex linesLock;
        bedrock::Logger logger;
        logger.setCapture([&](const std::string& line) {
            std::lock_guard<std::mutex> guard(linesLock);
            lines.push_back(line);
        });
        bedrock::setProcessLogger(&logger);
        ScreenRecorder::Environment env;
        env.capture = &capture;
        env.audioCapture = sound;
        env.clockUs = [this] { return clockUs.load(); };
        env.writeLimitBytes = limit;
        env.disk = disk.disk();
        ScreenRecorder recorder(std::move(env));
        std::atomic<int> failures{0};
        recorder.setFailureHandler([&] { ++failures; });
        const std::string file = path("full" + std::to_string(n++) + ".MP4");
        const bool started = recorder.record(file, false, params(), "");
        if (c.when == When::Header) {
            EXPECT_FALSE(started);
            EXPECT_FALSE(fs::exists(file)) << "no empty file is left";
        } else if (c.when == When::FirstFragment) {
            // The header fits and nothing more: the recording starts, ends at
            // its first fragment, and leaves no file that plays nothing.
            ASSERT_TRUE(started);
            *limit = static_cast<std::int64_t>(fs::file_size(file)) + 100;
            ASSERT_TRUE(mediatest::waitUntil([&] { return failures > 0; }));
            EXPECT_FALSE(recorder.isRecording());
            EXPECT_FALSE(fs::exists(file));
        } else {
            ASSERT_TRUE(started);
            const auto size = [&] { return static_cast<std::int64_t>(fs::file_size(file)); };
            const std::int64_t header = size();
            ASSERT_TRUE(mediatest::waitUntil([&] { return size() > header; }));  // a first fragment
            const std::int64_t one = size();
            ASSERT_TRUE(mediatest::waitUntil([&] { return size() > one; }));  // and a second
            // For the stop, the clock stands still, so no fragment comes
            // between the limit and the stop.
            advancing = c.when == When::Middle;
            *limit = size() + (c.when == When::Middle ? 1000 : 0);
            if (c.when == When::Middle) {
                ASSERT_TRUE(mediatest::waitUntil([&] { return failures > 0; }));
                EXPECT_FALSE(recorder.isRecording());
                EXPECT_FALSE(recorder.stop()) << "the first stop afterwards is the failed recording's";
                EXPECT_TRUE(recorder.stop()) << "a second finds nothing recording";
            } else {
                EXPECT_FALSE(recorder.stop()) << "the stop reports the end it could not write";
            }
            EXPECT_EQ(failures.load(), c.when == When::Middle ? 1 : 0);
            const recordertest::Probe probe(file);
            ASSERT_TRUE(probe.opened);
            // Two whole fragments: 50 pictures each, or 6 s of one track; a
            // video thread that falls behind the fast clock (a loaded or
            // instrumented build) spaces its pictures unevenly, so how long
            // they last varies.
            EXPECT_GT(probe.video.end, 1.0) << "the two whole fragments";
            EXPECT_GT(probe.audio.end, 1.0);
            EXPECT_EQ(probe.pictures, static_cast<int>(probe.video.times.size())) << "no picture cut short";
        }
        EXPECT_EQ(capture.subscriberCount(), 0);
        EXPECT_EQ(sound->liveStreams(), 0);
        bedrock::setProcessLogger(nullptr);
        const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(file) != std::string::npos && line.find("No space left on device") != std::string::npos;
        });
        EXPECT_EQ(said, 1) << "the file and the reason, once";

        // Room again: the next recording goes as usual.
        *limit = INT64_MAX;
        advancing = true;
        ASSERT_TRUE(recorder.record(path("after" + std::to_string(n) + ".MP4"), false, params(), ""));
        EXPECT_TRUE(recorder.stop());
    }
    ticking = false;
    ticker.join();
}

TEST_F(ScreenRecorderTest, AStoppedRecordingGetsItsIndexAtTheEndAndPlaysAsBefore)
{
    // Without a thread for the rewrite the file stays as it was written:
    // fragments, which play. Rewritten, it is a plain MP4 (one index at the
    // end, no fragment boxes) with the same packets at the same times.
    const std::string file = path("plain.MP4");
    ASSERT_TRUE(recorder().record(file, false, params(), ""));
    recordFor(std::chrono::milliseconds(1200));
    {
        const ThreadRefusal refusal;
        EXPECT_TRUE(recorder().stop());
    }
    recorder().waitFinished();
    const auto fragmented = recordertest::topLevelBoxes(file);
    EXPECT_GE(std::count(fragmented.begin(), fragmented.end(), "moof"), 1);
    const recordertest::Probe written(file);
    ASSERT_TRUE(written.opened);

    RecordingFinisher finisher(disk.disk());
    std::string why;
    ASSERT_TRUE(finisher.rewrite(file, why)) << why;
    const auto boxes = recordertest::topLevelBoxes(file);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "moov");
    EXPECT_FALSE(fs::exists(RecordingFinisher::copyPath(file)));
    const recordertest::Probe plain(file);
    ASSERT_TRUE(plain.opened);
    EXPECT_EQ(plain.video.times, written.video.times);
    EXPECT_EQ(plain.audio.times, written.audio.times);
    EXPECT_DOUBLE_EQ(plain.video.end, written.video.end);
    EXPECT_DOUBLE_EQ(plain.audio.end, written.audio.end);
    EXPECT_NEAR(plain.video.end, plain.audio.end, 0.1);
    EXPECT_EQ(plain.pictures, static_cast<int>(plain.video.times.size()));

    // The usual way: the stop hands the file to the finisher's own thread.
    const std::string second = path("second-plain.MP4");
    ASSERT_TRUE(recorder().record(second, false, params(), ""));
    recordFor(std::chrono::milliseconds(600));
    EXPECT_TRUE(recorder().stop());
    recorder().waitFinished();
    EXPECT_EQ(recordertest::topLevelBoxes(second).back(), "moov");
    EXPECT_TRUE(recordertest::Probe(second).opened);
}

TEST_F(ScreenRecorderTest, ASecondStartFailsAndTheFirstRecordingGoesOn)
{
    const std::string first = path("first.MP4");
    const std::string second = path("second.MP4");
    ASSERT_TRUE(recorder().record(first, false, params(), ""));
    EXPECT_FALSE(recorder().record(second, false, params(), ""));
    EXPECT_TRUE(recorder().isRecording());
    EXPECT_FALSE(fs::exists(second));
    recordFor(std::chrono::milliseconds(500));
    recorder().stop();
    recorder().stop();  // twice: harmless
    const recordertest::Probe probe(first);
    ASSERT_TRUE(probe.opened);
    EXPECT_GE(probe.video.times.size(), 2u);
    EXPECT_GT(probe.audio.end, 0.2);
}

TEST_F(ScreenRecorderTest, AStopFromAnotherThreadMeetsStreamingVoice)
{
    const auto chunks = recordertest::chunks(recordertest::adtsTone(44100, 2, 3.0, 440), 2);
    const std::string file = path("racing.MP4");
    ASSERT_TRUE(recorder().record(file, true, params(25), ""));
    std::atomic<bool> sending{true};
    std::atomic<int> sent{0};
    std::thread phone([&] {
        for (std::size_t i = 0; sending; i = (i + 1) % chunks.size()) {
            recorder().feedVoice(chunks[i].data(), chunks[i].size());
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Sent faster than spoken, the voice is kept to the recording's pace:
    // long enough for a sizeable track.
    ASSERT_TRUE(mediatest::waitUntil([&] { return sent > 200; }));
    std::thread stopper([&] { recorder().stop(); });
    stopper.join();
    const int atStop = sent;
    ASSERT_TRUE(mediatest::waitUntil([&] { return sent > atStop + 20; }));  // voice keeps coming after the stop
    sending = false;
    phone.join();

    const recordertest::Probe probe(file);
    ASSERT_TRUE(probe.opened);
    EXPECT_TRUE(probe.audio.rising);
    EXPECT_GT(probe.audio.times.size(), 10u);
}

TEST_F(ScreenRecorderTest, AWatermarkOnlyWhenSmallerThanTheScreen)
{
    const std::string picture = path("mark.png");
    QImage mark(40, 20, QImage::Format_ARGB32);
    mark.fill(qRgba(255, 255, 255, 255));
    ASSERT_TRUE(mark.save(QString::fromStdString(picture)));
    QImage wide(161, 20, QImage::Format_RGB32);
    wide.fill(Qt::white);
    const std::string widePicture = path("wide.png");
    ASSERT_TRUE(wide.save(QString::fromStdString(widePicture)));

    ASSERT_TRUE(recorder().open(path("marked.MP4"), false, params()));
    EXPECT_FALSE(recorder().loadWatermark(widePicture));
    EXPECT_FALSE(recorder().loadWatermark(path("missing.png")));
    EXPECT_FALSE(recorder().hasWatermark());
    EXPECT_TRUE(recorder().loadWatermark(picture));
    EXPECT_TRUE(recorder().hasWatermark());
    recorder().start();
    recordFor(std::chrono::milliseconds(400));
    recorder().stop();
    EXPECT_FALSE(recorder().hasWatermark());
    const recordertest::Probe probe(path("marked.MP4"));
    ASSERT_TRUE(probe.opened);
    EXPECT_GE(probe.pictures, 2);
    // White in the top-right corner, the screen's own colour elsewhere.
    EXPECT_GT(probe.lumaAt(150, 5), 220);
    EXPECT_GT(probe.lumaAt(125, 15), 220);
    EXPECT_LT(probe.lumaAt(110, 15), 200);
    EXPECT_LT(probe.lumaAt(150, 30), 200);
}

TEST_F(ScreenRecorderTest, TheRewriteLeavesTheDisksReserveAndGivesWayWhenTheRoomShrinks)
{
    const std::string original = fragmentedRecording("room.MP4", 4);
    const std::int64_t size = fileBytes(original);
    ASSERT_GT(size, 8 * recordertest::TestDisk::kCheckBytes) << "the copy looks at the room several times";
    const recordertest::Probe written(original);
    ASSERT_TRUE(written.opened);
    constexpr std::int64_t kReserve = recordertest::TestDisk::kReserve;
    struct Case {
        const char* what;
        std::function<std::int64_t(int asked)> room;  // by how often the copy asked before
        bool rewritten;
        const char* why;
    };
    const Case cases[] = {
        {"room for the copy and the reserve", [&](int) { return size + kReserve; }, true, ""},
        {"room for the copy alone", [&](int) { return size + kReserve - 1; }, false, "no room for the copy"},
        {"the room falls below the reserve while it copies",
         [&](int asked) { return asked < 2 ? size + kReserve : kReserve - 1; }, false, "fell below the reserve"},
        {"a disk that cannot tell its room", [](int) { return std::int64_t{-1}; }, false, "cannot be told"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("room" + std::to_string(n++) + ".MP4");
        fs::copy_file(original, file);
        int asked = 0;
        disk.roomAnswer = [&] { return c.room(asked++); };
        RecordingFinisher finisher(disk.disk());
        std::string why;
        EXPECT_EQ(finisher.rewrite(file, why), c.rewritten) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_FALSE(fs::exists(RecordingFinisher::copyPath(file)));
        if (c.rewritten) {
            EXPECT_TRUE(isPlain(file));
            EXPECT_GT(asked, 2) << "the room is looked at while it copies";
        } else {
            EXPECT_TRUE(isFragmented(file));
            const recordertest::Probe kept(file);
            ASSERT_TRUE(kept.opened);
            EXPECT_EQ(kept.video.times, written.video.times);
            EXPECT_EQ(kept.audio.times, written.audio.times);
        }
        disk.roomAnswer = nullptr;
    }
}

TEST_F(ScreenRecorderTest, TheProgramsEndStopsACopyBetweenTwoPackets)
{
    const std::string file = fragmentedRecording("ending.MP4", 4);
    ASSERT_GT(fileBytes(file), 8 * recordertest::TestDisk::kCheckBytes);
    RecordingFinisher finisher(disk.disk());
    // The end comes while the copy is under way: at its first look at the
    // room after the start. The copy asks nothing more, because it stops
    // before its next packet.
    int asked = 0;
    int askedAfterTheEnd = 0;
    disk.roomAnswer = [&] {
        if (++asked == 2)
            finisher.cancel();
        else if (asked > 2)
            ++askedAfterTheEnd;
        return std::int64_t{1} << 40;
    };
    std::string why;
    EXPECT_FALSE(finisher.rewrite(file, why));
    EXPECT_EQ(why, "the program is ending");
    EXPECT_EQ(askedAfterTheEnd, 0);
    EXPECT_FALSE(fs::exists(RecordingFinisher::copyPath(file)));
    EXPECT_TRUE(isFragmented(file));
    EXPECT_TRUE(recordertest::Probe(file).opened);

    // A finished recording asked for afterwards is rewritten as usual.
    disk.roomAnswer = nullptr;
    finisher.finish(file);
    finisher.wait();
    EXPECT_TRUE(isPlain(file));
}

TEST_F(ScreenRecorderTest, ACopyGivesWayToTheNextRecordingAndIsMadeAfterIt)
{
    // The copy of the first recording is under way (held at its first look
    // at the room) when the second one starts: it stops, removes its copy,
    // and the first recording stays as written until the second has ended;
    // then both are rewritten.
    fakeClock = true;
    const FastClock fast(clockUs);
    const std::string first = path("first-lesson.MP4");
    const std::string second = path("second-lesson.MP4");
    ASSERT_TRUE(recorder().record(first, false, params(), ""));
    waitForFragments(first, 4);
    std::atomic<int> asked{0};
    std::atomic<bool> copying{false};
    std::atomic<bool> goOn{false};
    // Whatever fails below, the copy is let go before the recorder ends.
    const std::shared_ptr<void> letGo(nullptr, [&](void*) { goOn = true; });
    disk.roomAnswer = [&] {
        if (++asked == 2) {
            copying = true;
            while (!goOn)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::int64_t{1} << 40;
    };
    ASSERT_TRUE(recorder().stop());
    ASSERT_TRUE(mediatest::waitUntil([&] { return copying.load(); }));
    ASSERT_TRUE(fs::exists(RecordingFinisher::copyPath(first)));
    ASSERT_TRUE(recorder().record(second, false, params(), ""));
    goOn = true;
    recorder().waitFinished();
    EXPECT_TRUE(recorder().isRecording());
    EXPECT_FALSE(fs::exists(RecordingFinisher::copyPath(first))) << "the copy gave its room back";
    EXPECT_TRUE(isFragmented(first)) << "no copy runs beside a recording";
    EXPECT_TRUE(recordertest::Probe(first).opened);

    waitForFragments(second, 2);
    ASSERT_TRUE(recorder().stop());
    recorder().waitFinished();
    EXPECT_TRUE(isPlain(first));
    EXPECT_TRUE(isPlain(second));
    EXPECT_TRUE(recordertest::Probe(first).opened);
    EXPECT_TRUE(recordertest::Probe(second).opened);
}

TEST_F(ScreenRecorderTest, ASlowDiskHoldsUpNeitherTheRecordingNorTheStop)
{
    // Every sync waits until the test lets the disk go on. Meanwhile the
    // recording keeps writing fragments and the stop is answered; the syncs
    // come afterwards, on the finisher's thread: the new file and its
    // folder entry, each fragment, the end, and the rewrite's copy and the
    // folder after the rename.
    fakeClock = true;
    const FastClock fast(clockUs);
    const std::string file = path("slow-disk.MP4");
    disk.hold();
    // Whatever fails below, the disk goes on before the recorder ends.
    const std::shared_ptr<void> letGo(nullptr, [this](void*) { disk.release(); });
    ASSERT_TRUE(recorder().record(file, false, params(), ""));
    waitForFragments(file, 3);
    EXPECT_TRUE(disk.holding());
    // The phone's stop, on a thread of its own so that a stop that waited
    // for the disk shows as a failure rather than a test that hangs.
    std::atomic<bool> answered{false};
    std::thread::id phone;
    std::thread stopper([&] {
        phone = std::this_thread::get_id();
        EXPECT_TRUE(recorder().stop());
        answered = true;
    });
    EXPECT_TRUE(mediatest::waitUntil([&] { return answered.load(); })) << "the stop waited for the disk";
    EXPECT_TRUE(disk.holding());
    disk.release();
    stopper.join();
    recorder().waitFinished();
    EXPECT_TRUE(isPlain(file));

    const auto syncs = disk.syncs();
    ASSERT_GE(syncs.size(), 5u);
    const std::string copy = RecordingFinisher::copyPath(file);
    const std::string folder = fs::path(file).parent_path().string();
    EXPECT_EQ(syncs[0].path, file);
    EXPECT_FALSE(syncs[0].folder);
    EXPECT_EQ(syncs[1].path, folder) << "the folder after the create";
    EXPECT_TRUE(syncs[1].folder);
    const std::size_t fileSyncs = std::count_if(syncs.begin(), syncs.end(), [&](const auto& s) { return s.path == file; });
    EXPECT_GE(fileSyncs, 2u) << "the fragments and the end";
    EXPECT_EQ(syncs[syncs.size() - 2].path, copy);
    EXPECT_EQ(syncs.back().path, folder) << "the folder after the rename";
    EXPECT_TRUE(syncs.back().folder);
    for (const auto& s : syncs)
        EXPECT_NE(s.thread, phone) << s.path << " synced on the phone's thread";
}

}  // namespace
