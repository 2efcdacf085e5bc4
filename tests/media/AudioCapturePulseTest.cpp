// Audio capture on a real PulseAudio server: a private one per test program
// (a null output at 48 kHz as the default sink), so that loading test
// sources and playing tones disturbs no other test. The device list, a
// microphone at the asked format in whole blocks, the loopback's own format
// and a tone played into the output coming back, a refused second open, and
// no server or a server that never answers failing in bounded time.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "MediaTestSupport.h"
#include "RecorderTestSupport.h"
#include "media/AudioInputInterface.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

class PrivatePulse {
public:
    PrivatePulse()
    {
        char pattern[] = "/tmp/castora-pulse.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        socket_ = dir_ + "/native";
        plat::ProcessOptions options;
        options.program = "env";
        options.args = {"PULSE_RUNTIME_PATH=" + dir_, "PULSE_STATE_PATH=" + dir_, "HOME=" + dir_,
                        "XDG_CONFIG_HOME=" + dir_, "pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                        "--disallow-exit", "-n", "--use-pid-file=no",
                        "--load=module-null-sink sink_name=speakers rate=48000 channels=2",
                        "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                        "--log-target=file:" + dir_ + "/log"};
        options.hidden = true;
        daemon_ = plat::Process::start(options);
        capture_ = plat::openPulseAudioCapture(server(), 2000);
        std::vector<plat::AudioSourceInfo> sources;
        ready_ = daemon_ && mediatest::waitUntil([&] { return capture_->listSources(sources); });
    }
    ~PrivatePulse()
    {
        if (daemon_)
            daemon_->terminate();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool ready() const { return ready_; }
    std::string server() const { return "unix:" + socket_; }
    std::shared_ptr<plat::AudioCapture> capture() const { return capture_; }

    // pactl on this server; true when it succeeded.
    bool pactl(std::vector<std::string> args) const
    {
        plat::ProcessOptions options;
        options.program = "pactl";
        args.insert(args.begin(), {"-s", server()});
        options.args = std::move(args);
        options.hidden = true;
        auto process = plat::Process::start(options);
        return process && process->wait(10000) && process->exitCode() == 0;
    }

private:
    std::string dir_;
    std::string socket_;
    std::unique_ptr<plat::Process> daemon_;
    std::shared_ptr<plat::AudioCapture> capture_;
    bool ready_ = false;
};

class AudioCapturePulse : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pulse_ = new PrivatePulse; }
    static void TearDownTestSuite()
    {
        delete pulse_;
        pulse_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(pulse_->ready()) << "no private sound server"; }

    static AudioDeviceInfo find(const std::vector<AudioDeviceInfo>& devices, int type, const std::string& guid = {})
    {
        for (const auto& d : devices)
            if (d.type == type && (guid.empty() || d.guid == guid))
                return d;
        return {};
    }

    static PrivatePulse* pulse_;
};

PrivatePulse* AudioCapturePulse::pulse_ = nullptr;

// Collects what a capture delivers.
struct Blocks {
    std::mutex lock;
    std::vector<int> sizes;
    std::vector<std::uint8_t> bytes;
    std::atomic<std::size_t> total{0};
    static void onData(const void* data, int len, void* self)
    {
        auto* b = static_cast<Blocks*>(self);
        std::lock_guard<std::mutex> g(b->lock);
        b->sizes.push_back(len);
        const auto* first = static_cast<const std::uint8_t*>(data);
        b->bytes.insert(b->bytes.end(), first, first + len);
        b->total += static_cast<std::size_t>(len);
    }
};

TEST_F(AudioCapturePulse, ListsMicrophonesInOrderThenLoopbackAndNoMonitors)
{
    ASSERT_TRUE(pulse_->pactl({"load-module", "module-sine-source", "source_name=testmic", "frequency=440"}));
    AudioInputInterface input(pulse_->capture());
    std::vector<AudioDeviceInfo> devices;
    input.listDevices(devices);
    pulse_->pactl({"unload-module", "module-sine-source"});

    ASSERT_EQ(devices.size(), 2u);  // the output's monitor is not a microphone
    EXPECT_EQ(devices[0].guid, "testmic");
    EXPECT_EQ(devices[0].type, AudioDeviceInfo::kCaptureDevice);
    EXPECT_FALSE(devices[0].name.empty());
    EXPECT_EQ(devices[1].name, L"Loopback");
    EXPECT_EQ(devices[1].type, AudioDeviceInfo::kLoopback);
}

TEST_F(AudioCapturePulse, AMicrophoneDeliversWholeBlocksAtTheAskedFormat)
{
    ASSERT_TRUE(pulse_->pactl({"load-module", "module-sine-source", "source_name=blockmic", "rate=48000"}));
    AudioInputInterface input(pulse_->capture());
    std::vector<AudioDeviceInfo> devices;
    input.listDevices(devices);
    const AudioDeviceInfo mic = find(devices, AudioDeviceInfo::kCaptureDevice, "blockmic");
    Blocks blocks;
    input.setCallback(&Blocks::onData, &blocks);
    int rate = 44100, channels = 2, bits = 16;
    ASSERT_TRUE(input.open(mic, rate, channels, bits));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    ASSERT_TRUE(input.start());
    // Refused while capturing, also for another device.
    int r2 = 44100, c2 = 2, b2 = 16;
    EXPECT_FALSE(input.open(find(devices, AudioDeviceInfo::kLoopback), r2, c2, b2));
    ASSERT_TRUE(mediatest::waitUntil([&] { return blocks.total >= 2u * 4096 * 4; }));
    input.stop();
    pulse_->pactl({"unload-module", "module-sine-source"});
    std::lock_guard<std::mutex> g(blocks.lock);
    for (int size : blocks.sizes)
        EXPECT_EQ(size, 4096 * 4);
}

TEST_F(AudioCapturePulse, LoopbackGivesTheOutputsFormatAndWhatItPlays)
{
    AudioInputInterface input(pulse_->capture());
    std::vector<AudioDeviceInfo> devices;
    input.listDevices(devices);
    Blocks blocks;
    input.setCallback(&Blocks::onData, &blocks);
    int rate = 44100, channels = 2, bits = 16;
    ASSERT_TRUE(input.open(find(devices, AudioDeviceInfo::kLoopback), rate, channels, bits));
    EXPECT_EQ(rate, 48000);  // the output's own, whatever was asked
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 32);

    ASSERT_TRUE(pulse_->pactl({"load-module", "module-sine", "sink=speakers", "frequency=1000"}));
    ASSERT_TRUE(input.start());
    // Half a second of sound, in many small deliveries (about every 40 ms).
    ASSERT_TRUE(mediatest::waitUntil([&] { return blocks.total >= 48000u * 8; }));
    input.stop();
    pulse_->pactl({"unload-module", "module-sine"});

    std::lock_guard<std::mutex> g(blocks.lock);
    EXPECT_GE(blocks.sizes.size(), 5u);
    std::vector<float> left;
    for (std::size_t i = 0; i + 8 <= blocks.bytes.size(); i += 8) {
        float v;
        std::memcpy(&v, &blocks.bytes[i], 4);
        left.push_back(v);
    }
    // The start may hold silence from before the tone began; look at the end.
    const std::vector<float> tail(left.end() - 9600, left.end());
    EXPECT_GT(recordertest::toneShare(tail, 48000, 1000), 0.8);
}

TEST_F(AudioCapturePulse, NoServerOrOneThatNeverAnswersFailsInBoundedTime)
{
    // Nothing at that address: only the loopback is listed, and it does not open.
    AudioInputInterface missing(plat::openPulseAudioCapture("unix:/nonexistent/castora/native", 500));
    std::vector<AudioDeviceInfo> devices;
    ASSERT_EQ(missing.listDevices(devices), 1);
    EXPECT_EQ(devices[0].type, AudioDeviceInfo::kLoopback);
    int rate = 44100, channels = 2, bits = 16;
    EXPECT_FALSE(missing.open(devices[0], rate, channels, bits));

    // A socket that takes the connection and then says nothing.
    char pattern[] = "/tmp/castora-mute.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/native";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    AudioInputInterface mute(plat::openPulseAudioCapture("unix:" + path, 300));
    // Each call gives up after the capture's time limit instead of holding
    // the phone's thread (a hang would end this test by its time-out).
    mute.listDevices(devices);
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_FALSE(mute.open(devices[0], rate, channels, bits));
    ::close(listener);
    fs::remove_all(dir);
}

}  // namespace
