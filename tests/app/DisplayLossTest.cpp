// The real program on an X display of its own that dies while it runs: the
// program must end in its usual order (log written to the end, siblings
// ended, no crash) instead of being ended from inside the X library, or
// left waiting on a thread that is stuck in it. What runs at the loss
// decides which threads are inside the X library then, and whether one is
// there is a matter of timing: each row is tried several times.
#include "ProgramRun.h"

#include "../net/PhoneClient.h"
#include "net/MessageCatalogue.h"

#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <memory>

namespace {

using namespace programrun;

constexpr std::uint16_t kPeerPort = 37373;
constexpr std::uint16_t kStreamPort = 37374;

// A thread stuck in the X library kept the program from ending in about half
// the tries with a phone watching the live screen, and the toolkit's own
// exit destroyed statics under the phone's threads in about one try in eight
// of any row: eight tries of each row catch the first every time and the
// second in all but about one run in seventy.
constexpr int kTries = 8;

Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value v(Json::objectValue);
    for (const auto& [name, value] : members) v[name] = value;
    return v;
}

// A connection that reads everything it is sent on a thread of its own, so
// the program never waits on it, and counts the live pictures.
class Reader {
public:
    explicit Reader(std::uint16_t port) : phone_(::inet_addr("127.0.0.2"), port)
    {
        thread_ = std::thread([this] {
            PeerMessage m;
            while (!quit_) {
                const auto r = phone_.next(m, 200);
                if (r && *r == FrameReader::Result::Closed) return;
                if (r && *r == FrameReader::Result::Message && m.className == msg::MsgLiveData) ++pictures_;
            }
        });
    }
    ~Reader()
    {
        quit_ = true;
        thread_.join();
    }
    PhoneClient& phone() { return phone_; }
    int pictures() const { return pictures_; }

private:
    PhoneClient phone_;
    std::atomic<bool> quit_{false};
    std::atomic<int> pictures_{0};
    std::thread thread_;
};

// The controlling phone, moving the PC's mouse a little every 20 ms from the
// moment it is asked to until it goes: the loss finds the injector at work.
class ControllingPhone {
public:
    ControllingPhone() : reader_(kPeerPort)
    {
        send(msg::MsgClientInfo, object({{"mac", "02:00:00:00:00:29"}, {"admin", true}}));
    }
    ~ControllingPhone()
    {
        quit_ = true;
        if (mover_.joinable()) mover_.join();
    }
    bool connected() { return reader_.phone().connected(); }
    void send(const std::string& className, const Json::Value& inner)
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        reader_.phone().send(className, inner);
    }
    void keepMovingTheMouse()
    {
        mover_ = std::thread([this] {
            for (int step = 0; !quit_; ++step) {
                const int dx = step % 2 == 0 ? 7 : -7;
                send(msg::MsgMouseEvent, object({{"action", 4}, {"absolute", false}, {"dx", dx}, {"dy", 3}}));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

private:
    Reader reader_;
    std::mutex sendLock_;
    std::atomic<bool> quit_{false};
    std::thread mover_;
};

struct Activity {
    const char* name;
    bool liveViewer;  // a connection watching the live screen on its port
    bool recording;   // the controlling phone records the screen with its voice
};

void PrintTo(const Activity& activity, std::ostream* out)
{
    *out << activity.name;
}

std::string rowName(const ::testing::TestParamInfo<Activity>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class DisplayLoss : public ProgramRun, public ::testing::WithParamInterface<Activity> {
protected:
    void TearDown() override
    {
        endDisplay();
        ProgramRun::TearDown();
    }

    // A private X server on a display number it finds free itself.
    void startDisplay()
    {
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        siblings::SpawnOptions options;
        options.newSession = false;
        options.stdoutFd = pipeFds[1];
        xserver = siblings::spawnProcess(
            "/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, options);
        ::close(pipeFds[1]);
        std::string number;
        pollfd ready{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&ready, 1, 30000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipeFds[0]);
        ASSERT_GT(xserver, 0);
        ASSERT_FALSE(number.empty()) << "the X server never said its display";
        display = ":" + number;
    }
    // The server is killed, as at a logout: its lock and socket stay behind
    // and are removed, so the tries do not use up the display numbers.
    void endDisplay()
    {
        if (xserver <= 0) return;
        ::kill(xserver, SIGKILL);
        ::waitpid(xserver, nullptr, 0);
        xserver = 0;
        const std::string number = display.substr(1);
        fs::remove("/tmp/.X" + number + "-lock");
        fs::remove("/tmp/.X11-unix/X" + number);
    }

    plat::Profile profile() const { return plat::Profile((home.root / "config" / "Vantorel" / "Castora3.ini").string()); }

    // The recording runs once its file has its header.
    bool recordingRuns(ControllingPhone& phone)
    {
        plat::Profile profile = this->profile();
        std::string file;
        // Asked again until it runs: the recorder joins the program a moment
        // after the phones can connect.
        const bool started = eventually([&] {
            phone.send(msg::MsgMediaRecord, object({{"action", 1}, {"enableClientVoice", true}}));
            return eventually([&] { return !(file = profile.getString("SET", "lastfile")).empty(); }, 1);
        }, 30);
        return started && eventually([&] {
            std::error_code ec;
            return fs::file_size(file, ec) > 0 && !ec;
        }, 30);
    }

    // One run of the program from its start to the display's loss and its end.
    void loseTheDisplayWhile(const Activity& activity)
    {
        startDisplay();
        startProgram({"DISPLAY=" + display});
        ASSERT_TRUE(waitUntilUp()) << readFile(log());
        const auto siblingsRunning = processesMentioning(home.root.string());
        EXPECT_GE(siblingsRunning.size(), 3u) << "web and FTP servers and the slide companion"
                                               << describe(siblingsRunning);

        auto phone = std::make_unique<ControllingPhone>();
        ASSERT_TRUE(phone->connected());
        std::unique_ptr<Reader> viewer;
        if (activity.liveViewer) {
            viewer = std::make_unique<Reader>(kStreamPort);
            ASSERT_TRUE(viewer->phone().connected());
            ASSERT_TRUE(eventually([&] { return viewer->pictures() >= 3; }, 30)) << readFile(log());
        }
        if (activity.recording) {
            ASSERT_TRUE(recordingRuns(*phone)) << readFile(log());
        }
        phone->keepMovingTheMouse();

        endDisplay();

        const int status = waitForEnd();
        ASSERT_NE(status, -1) << "still running\n" << readFile(log());
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_FALSE(fs::exists(bin / "Castora3.dmp")) << readFile(bin / "Castora3.dmp") << errors();
        for (const char* fault : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_EQ(errors().find(fault), std::string::npos) << errors();
        EXPECT_EQ(shutdownLinesIn(log()), shutdownOrder()) << readFile(log());
        EXPECT_TRUE(eventually([&] { return processesMentioning(home.root.string()).empty(); }, 10))
            << describe(processesMentioning(home.root.string()));
    }

    // The next try starts from an empty log, and its recording is told
    // from the last one's by the file it names.
    void forgetTheRun()
    {
        for (const char* left : {"Castora3.log", "stderr.txt"}) fs::remove(bin / left);
        profile().writeString("SET", "lastfile", "");
    }

    std::string display;
    int xserver = 0;
};

TEST_P(DisplayLoss, TheProgramEndsInOrderAndLeavesNoSiblingRunning)
{
    for (int run = 1; run <= kTries && !HasFailure(); ++run) {
        SCOPED_TRACE("try " + std::to_string(run));
        loseTheDisplayWhile(GetParam());
        forgetTheRun();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DisplayLoss,
                         ::testing::Values(Activity{"nothing running", false, false},
                                           Activity{"a phone watching the live screen", true, false},
                                           Activity{"a recording under way", false, true},
                                           Activity{"both together", true, true}),
                         rowName);

}  // namespace
