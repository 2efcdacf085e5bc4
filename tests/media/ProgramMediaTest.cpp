// The real program, driven by a phone on the loopback network as a user's
// phone drives it: its sound through the PC, a file played full screen to its
// end, a file the phone serves itself, and the phone's live video; and a
// recording that the program's sudden end cuts short, with what the next
// start clears away.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <QColor>
#include <QImage>

#include "../app/TestHome.h"
#include "../net/PhoneClient.h"
#include "MediaFixtures.h"
#include "RecorderTestSupport.h"
#include "bedrock/Bedrock.h"
#include "net/MessageCatalogue.h"
#include "platform/Profile.h"
#include "platform/ScreenGrab.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Rgb;

// Waits for something another process does; the bound only keeps a broken
// program from hanging the run.
bool eventually(const std::function<bool()>& done, int limitMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, pipe))
            out += line;
        pclose(pipe);
    }
    return out;
}

QColor screenMiddle(const fs::path& scratch)
{
    const std::string path = (scratch / "grab.jpg").string();
    auto grabber = plat::systemScreenGrabber();
    if (!grabber || !grabber->saveScreenJpeg(path))
        return {};
    const QImage image(QString::fromStdString(path));
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(const QColor& c, Rgb expected)
{
    return std::abs(c.red() - expected.r) < 40 && std::abs(c.green() - expected.g) < 40 &&
           std::abs(c.blue() - expected.b) < 40;
}

// The phone: sends messages with payloads, and on its own thread records what
// the PC sends and serves the file the PC asks it for.
class Phone {
public:
    explicit Phone(std::uint32_t address) : client_(address, 37373) {}
    ~Phone()
    {
        quit_ = true;
        if (reader_.joinable())
            reader_.join();
    }

    bool connected() const { return client_.connected(); }

    void send(const std::string& className, const Json::Value& inner, const Bytes& payload = {})
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        const auto frame = buildFrame(className, inner, payload.data(), payload.size());
        sendAll(frame->getLen(), client_.fd(), frame->getBuffer());
    }

    void startReading()
    {
        reader_ = std::thread([this] {
            while (!quit_) {
                const PeerMessage m = client_.nextMessage(200);
                if (!m.className.empty())
                    received(m);
            }
        });
    }

    void serve(Bytes file)
    {
        std::lock_guard<std::mutex> guard(lock_);
        served_ = std::move(file);
        position_ = 0;
    }

    std::vector<int> states()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return states_;
    }
    std::int64_t duration()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return duration_;
    }
    int requests()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }

private:
    void received(const PeerMessage& m)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (m.className == msg::MsgMediaPlayState)
            states_.push_back(m.inner["state"].asInt());
        if (m.className == msg::MsgMediaPlayInfo && m.inner.isMember("duration"))
            duration_ = m.inner["duration"].asInt64();
        if (m.className != msg::MsgMediaPlayer)
            return;
        ++requests_;
        Json::Value answer(Json::objectValue);
        if (m.inner["action"].asInt() == 4) {
            position_ = static_cast<std::size_t>(m.inner["offset"].asInt64());
            answer["action"] = 5;
            send(msg::MsgMediaPlayer, answer);
            return;
        }
        const std::size_t n = position_ < served_.size() ? std::min<std::size_t>(65536, served_.size() - position_) : 0;
        answer["action"] = 2;
        send(msg::MsgMediaPlayer, answer, Bytes(served_.begin() + position_, served_.begin() + position_ + n));
        position_ += n;
    }

    PhoneClient client_;
    std::mutex sendLock_;
    std::mutex lock_;
    std::vector<int> states_;
    std::int64_t duration_ = 0;
    int requests_ = 0;
    Bytes served_;
    std::size_t position_ = 0;
    std::atomic<bool> quit_{false};
    std::thread reader_;
};

class ProgramMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own home has its own runtime folder: it finds the test's
        // sound server by name.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            ::setenv("PULSE_SERVER", (std::string("unix:") + runtime + "/pulse/native").c_str(), 1);
        home.apply();
        plat::Profile profile((home.root / "config" / "Vantorel" / "Castora3.ini").string());
        profile.writeInt("DBG", "on", 1);
        profile.writeInt("DBG", "file", 1);
        bin = home.root / "bin";
        fs::create_directories(bin);
        for (const auto& entry : fs::directory_iterator(CASTORA_BIN_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name == "Castora3" || name == "lm.pd" || name == "language" || name.find(".so") != std::string::npos)
                fs::copy(entry.path(), bin / name, fs::copy_options::recursive);
        }
        program = bedrock::simpleShellExecute((bin / "Castora3").string(), bin.string(), {}, false);
        ASSERT_FALSE(program.empty());
        inet_pton(AF_INET, "127.0.0.2", &address);
        ASSERT_TRUE(eventually([&] {
            phone = std::make_unique<Phone>(address);
            return phone->connected();
        })) << "the program never listened";
        Json::Value info(Json::objectValue);
        info["mac"] = "02:00:00:00:00:07";
        info["admin"] = true;
        phone->send(msg::MsgClientInfo, info);
        phone->startReading();
    }
    void TearDown() override
    {
        phone.reset();
        if (!program.empty()) {
            ::kill(program.pid(), SIGTERM);
            if (!bedrock::waitForEvent(program, 30000)) {
                ::kill(program.pid(), SIGKILL);
                bedrock::waitForEvent(program, -1);
            }
        }
        // A failure shows what the program logged.
        if (HasFailure()) {
            std::ifstream log(bin / "Castora3.log");
            std::cerr << log.rdbuf();
        }
        fs::remove_all(home.root);
    }

    bool programPlaysSound()
    {
        const std::string pid = "application.process.id = \"" + std::to_string(program.pid()) + "\"";
        return run("pactl list sink-inputs").find(pid) != std::string::npos;
    }
    bool showsColour(Rgb colour)
    {
        return eventually([&] { return near(screenMiddle(home.root), colour); }, 10000);
    }

    TestHome home{"program-media-test"};
    fs::path bin;
    std::uint32_t address = 0;
    bedrock::ProcessHandle program;
    std::unique_ptr<Phone> phone;
};

TEST_F(ProgramMediaTest, APhonePlaysItsSoundFilesAndLiveVideoOnThePc)
{
    // The phone's own sound.
    const fixtures::AacStream aac = fixtures::encodeAac(48000, 2, 2.0, 440.0);
    Json::Value start(Json::objectValue);
    start["channels"] = 2;
    start["sampleRate"] = 48000;
    phone->send(msg::MsgAudioPlayStart, start, aac.config);
    for (std::size_t i = 0; i < 20; ++i)
        phone->send(msg::MsgAudioPlayData, Json::Value(Json::objectValue), aac.frames[i]);
    EXPECT_TRUE(eventually([&] { return programPlaysSound(); }));
    phone->send(msg::MsgAudioPlayStop, Json::Value(Json::objectValue));
    EXPECT_TRUE(eventually([&] { return !programPlaysSound(); }));

    // A file on the PC, played full screen to its end.
    fixtures::MediaSpec spec;
    spec.fps = 10;
    spec.colour = [](int) { return Rgb{200, 30, 30}; };
    spec.sampleRate = 44100;
    spec.seconds = 4.0;
    const std::string clip = (home.root / "clip.mp4").string();
    ASSERT_TRUE(fixtures::writeMediaFile(clip, spec));
    Json::Value open(Json::objectValue);
    open["resType"] = 2;
    open["url"] = clip;
    phone->send(msg::MsgOpenURL, open);
    EXPECT_TRUE(showsColour({200, 30, 30}));
    ASSERT_TRUE(eventually([&] { return phone->states() == std::vector<int>{1, 0}; }));
    EXPECT_NEAR(static_cast<double>(phone->duration()), 4e6, 1e5);

    // A file the phone serves: an MP3 whose cover is shown while it plays.
    const std::string song = (home.root / "song.mp3").string();
    ASSERT_TRUE(fixtures::writeMp3WithCover(song, 1.5, {230, 230, 20}));
    phone->serve(fixtures::readFile(song));
    Json::Value served(Json::objectValue);
    served["action"] = 0;
    served["fileName"] = "song.mp3";
    served["fileSize"] = Json::Int64(fs::file_size(song));
    phone->send(msg::MsgMediaPlayer, served);
    EXPECT_TRUE(showsColour({230, 230, 20}));
    EXPECT_TRUE(eventually([&] { return phone->states() == std::vector<int>{1, 0, 0}; }));
    EXPECT_GE(phone->requests(), 1);

    // The phone's live video until it closes it.
    const Rgb green{20, 200, 20};
    Json::Value live(Json::objectValue);
    live["width"] = 320;
    live["height"] = 240;
    live["codecId"] = 0;
    live["pixelFormat"] = 1;
    phone->send(msg::MsgLiveOpen, live);
    for (const Bytes& frame : fixtures::encodeH264Frames(320, 240, 10, green))
        phone->send(msg::MsgLiveData, Json::Value(Json::objectValue), frame);
    EXPECT_TRUE(showsColour(green));
    phone->send(msg::MsgLiveClose, Json::Value(Json::objectValue));
    EXPECT_TRUE(eventually([&] { return phone->states() == std::vector<int>{1, 0, 0, 0}; }));
}

TEST_F(ProgramMediaTest, ARecordingCutShortByAKillPlaysUpToItsLastFragment)
{
    Json::Value start(Json::objectValue);
    start["action"] = 1;
    start["enableClientVoice"] = false;
    plat::Profile profile((home.root / "config" / "Vantorel" / "Castora3.ini").string());
    std::string file;
    // Asked again until it runs: the recorder joins the program a moment
    // after the phones can connect.
    ASSERT_TRUE(eventually([&] {
        phone->send(msg::MsgMediaRecord, start);
        return eventually([&] { return !(file = profile.getString("SET", "lastfile")).empty(); }, 1000);
    }));
    // A key frame every five seconds, each beginning a fragment that is
    // written whole when the next begins: wait for two.
    const auto size = [&] {
        std::error_code ec;
        const auto bytes = fs::file_size(file, ec);
        return ec ? 0 : static_cast<std::int64_t>(bytes);
    };
    ASSERT_TRUE(eventually([&] { return size() > 0; }));
    const std::int64_t header = size();
    ASSERT_TRUE(eventually([&] { return size() > header; }));
    const std::int64_t one = size();
    ASSERT_TRUE(eventually([&] { return size() > one; }));

    ::kill(program.pid(), SIGKILL);
    ASSERT_TRUE(bedrock::waitForEvent(program, 30000));
    program = bedrock::ProcessHandle();

    const recordertest::Probe probe(file);
    ASSERT_TRUE(probe.opened) << file << " does not read back";
    // Two fragments of 50 pictures at 10 a second; a loaded machine may
    // bunch a few of them after a stall.
    EXPECT_GE(probe.video.end, 8.0) << "the two fragments before the kill";
    EXPECT_GT(probe.audio.end, 5.0);
    EXPECT_EQ(probe.pictures, static_cast<int>(probe.video.times.size()));

    // A kill during the rewrite after a stop leaves its hidden copy beside
    // the recording; the next start removes it, and only it.
    const fs::path record = fs::path(file).parent_path();
    const fs::path leftover = record / ("." + fs::path(file).filename().string() + ".finishing");
    fs::copy_file(file, leftover);
    { std::ofstream(record / ".notes.txt") << "the teacher's own"; }
    program = bedrock::simpleShellExecute((bin / "Castora3").string(), bin.string(), {}, false);
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(eventually([&] { return !fs::exists(leftover); })) << "the copy a kill left stays";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(record / ".notes.txt"));
}

}  // namespace
