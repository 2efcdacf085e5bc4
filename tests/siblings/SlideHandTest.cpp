// The PowerPoint bridge against a fake companion on the loopback interface:
// open replies and their pairing, the reply-source guard, image replies and
// cached images, the image-cache ageing and the companion watch job.
#include "LoopbackPeer.h"

#include "OwnProcess.h"

#include "bedrock/Bedrock.h"
#include "net/SiblingProcesses.h"
#include "net/SlideHand.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using castora3::SlideHand;
using castora3::SlideHandEnv;
namespace fs = std::filesystem;

namespace {

// 32 lowercase hex digits, the form of md5 that the bridge accepts and looks up in the image
// cache.
const std::string kMd5 = "0123456789abcdef0123456789abcdef";

// Everything the bridge did to the rest of the program.
struct Recorder {
    // Every field is guarded by lock, since hooks are called from the bridge's threads; changed is
    // notified when a phone message is added.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Json::Value> phoneMessages;
    std::vector<std::string> desktopOpens;
    int repairs = 0;
    std::vector<std::string> plainStarts;
    std::vector<std::function<void()>> jobs;
    std::vector<std::string> logLines;

    // Waits up to 5 seconds for at least count phone messages; returns false on timeout.
    bool waitForPhoneMessages(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return phoneMessages.size() >= count; });
    }
};

// Plays both the rest of the program, through env(), and the companion, through companion_, for a
// bridge created per test.
class SlideHandBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/slidehand-test.XXXXXX";
        docDir_ = ::mkdtemp(pattern);
        // The lock is needed because the bridge can log from its receive thread while the test
        // reads the lines.
        logger_.setCapture([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(rec_.lock);
            rec_.logLines.push_back(line);
        });
        bedrock::setProcessLogger(&logger_);
    }

    void TearDown() override
    {
        // Tests that end their bridge themselves, such as the cache and watch tests, reach this as
        // a second shutdown.
        if (bridge_) {
            bridge_->shutdown();
        }
        bedrock::setProcessLogger(nullptr);
        fs::remove_all(docDir_);
    }

    SlideHandEnv env()
    {
        SlideHandEnv env;
        // Only the PPT message class is expected to go to phones; the inner JSON is stored and
        // waiters are woken.
        env.sendToPhones = [this](const std::string& className, const Json::Value& inner) {
            EXPECT_EQ(className, "com.vantorel.qv.msg.MsgPPT");
            std::lock_guard<std::mutex> guard(rec_.lock);
            rec_.phoneMessages.push_back(inner);
            rec_.changed.notify_all();
        };
        // Jobs are stored, not run, so a test runs the watch job by hand when it chooses.
        env.schedule = [this](std::function<void()> job) {
            std::lock_guard<std::mutex> guard(rec_.lock);
            rec_.jobs.push_back(std::move(job));
            return true;
        };
        env.docDir = [this] { return docDir_; };
        env.bindAddress = [] { return std::string("127.0.0.2"); };
        env.programDir = "/opt/castora";
        // The last clearing is kept in whole hours in lastClearTemp_, and the clock reports 1799
        // seconds into hour nowHours_: 490000 × 3600 + 1799 = 1764001799.
        env.readLastClearTemp = [this] { return lastClearTemp_; };
        env.writeLastClearTemp = [this](int hours) { lastClearTemp_ = hours; };
        env.utcSeconds = [this] { return nowHours_ * 3600 + 1799; };
        // No companion is ever started here, so creating the bridge logs "RunProcess failed".
        env.startDetached = [](const std::string&) { return std::unique_ptr<plat::Process>(); };
        env.startPlain = [this](const std::string& path) {
            std::lock_guard<std::mutex> guard(rec_.lock);
            rec_.plainStarts.push_back(path);
            return std::unique_ptr<plat::Process>();
        };
        // helperRunning_ decides what a scheduled watch job finds.
        env.isHelperRunning = [this] { return helperRunning_; };
        env.killStaleHelpers = [] {};
        env.openWithDesktop = [this](const std::string& path) {
            std::lock_guard<std::mutex> guard(rec_.lock);
            rec_.desktopOpens.push_back(path);
        };
        env.repairPresentation = [this] {
            std::lock_guard<std::mutex> guard(rec_.lock);
            ++rec_.repairs;
        };
        // Port 0 lets the system choose the bridge's port, which localPort() reports. A 300 ms
        // open timeout bounds each unanswered open, and a zero watch delay leaves timing out of
        // the tests.
        env.localPort = 0;
        env.companionPort = companion_.port();
        env.openTimeoutMs = 300;
        env.watchDelayMs = 0;
        return env;
    }

    std::shared_ptr<SlideHand> start()
    {
        bridge_ = SlideHand::create(env());
        return bridge_;
    }

    // Sent from companion_'s port, the one given as companionPort, so the bridge's source check
    // lets it through.
    void reply(const std::string& text) { companion_.send(bridge_->localPort(), text); }

    bool logged(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(rec_.lock);
        return std::find(rec_.logLines.begin(), rec_.logLines.end(), line) != rec_.logLines.end();
    }

    // Replies are handled in order on one thread: once the marker has gone
    // to the phones, everything sent before it has been dealt with.
    std::vector<Json::Value> phoneMessagesUpToMarker()
    {
        // notify-quit is forwarded to the phones as {"action":3}, the marker.
        reply(R"({"cmd":"notify-quit"})");
        std::size_t seen = 0;
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(rec_.lock);
                // Once the last message is the marker, everything before it is returned and the
                // whole list is cleared for the next round.
                if (!rec_.phoneMessages.empty() && rec_.phoneMessages.back() == Json::Value(marker())) {
                    auto messages = rec_.phoneMessages;
                    messages.pop_back();
                    rec_.phoneMessages.clear();
                    return messages;
                }
                seen = rec_.phoneMessages.size();
            }
            // Waits for one more message than already seen and checks again, since the new one
            // need not be the marker.
            if (!rec_.waitForPhoneMessages(seen + 1)) {
                ADD_FAILURE() << "the marker never reached the phones";
                return {};
            }
        }
    }

    static Json::Value marker()
    {
        Json::Value quit(Json::objectValue);
        quit["action"] = 3;
        return quit;
    }

    bedrock::Logger logger_;
    Recorder rec_;
    LoopbackPeer companion_;
    std::shared_ptr<SlideHand> bridge_;
    std::string docDir_;
    int lastClearTemp_ = 0;
    std::int64_t nowHours_ = 490000;
    bool helperRunning_ = true;
};

TEST_F(SlideHandBridge, OpenReplyDecidesWhetherThePresentationIsRepaired)
{
    struct Case {
        const char* reply;  // nullptr: the companion stays silent
        bool repaired;
    };
    // ret 1 means opened: no repair. ret 0, ret -2 or a reply without the id lead to a repair and
    // a desktop open; silence until the timeout leads to neither.
    const Case cases[] = {
        {R"({"cmd":"rep-open","id":%d,"ret":1})", false},
        {R"({"cmd":"rep-open","id":%d,"ret":0})", true},
        {R"({"cmd":"rep-open","id":%d,"ret":-2})", true},
        {R"({"cmd":"rep-open","ret":0})", true},  // a companion that does not echo the id
        {nullptr, false},
    };
    start();
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "no reply");
        rec_.desktopOpens.clear();
        rec_.repairs = 0;
        // open blocks until its reply or the timeout, so it runs on its own thread while the test
        // answers as the companion.
        std::thread opener([&] { bridge_->open("/docs/Recv/les son.pptx"); });
        const std::string command = companion_.receive();
        // Ids start at 1 and rise by one with each open on the same bridge.
        ++id;
        EXPECT_EQ(command, R"({"cmd":"open","file":"/docs/Recv/les son.pptx","id":)" + std::to_string(id) + "}\n");
        if (c.reply) {
            char text[128];
            // Fills %d with the id; for the reply without %d the extra argument is ignored.
            std::snprintf(text, sizeof text, c.reply, id);
            reply(text);
        }
        opener.join();
        EXPECT_EQ(rec_.repairs, c.repaired ? 1 : 0);
        EXPECT_EQ(rec_.desktopOpens,
                  c.repaired ? std::vector<std::string>{"/docs/Recv/les son.pptx"} : std::vector<std::string>{});
    }
}

TEST_F(SlideHandBridge, StaleOpenReplyCannotAnswerALaterOpen)
{
    start();
    // No reply arrives, so this open, id 1, returns after the 300 ms timeout.
    bridge_->open("/docs/a.pptx");  // the companion never answers in time
    EXPECT_FALSE(companion_.receive().empty());
    // Arrives when no open waits. The marker round makes sure the bridge has dropped it and logged
    // that before the log is checked.
    reply(R"({"cmd":"rep-open","ret":0})");  // late, and nobody waits
    phoneMessagesUpToMarker();
    EXPECT_TRUE(logged("SlideHand: stale open reply dropped"));

    std::thread opener([&] { bridge_->open("/docs/b.pptx"); });
    // The late reply for id 1 must not settle open 2: only id 2's ret 1 counts, so no repair
    // follows.
    EXPECT_EQ(companion_.receiveJson()["id"].asInt(), 2);
    reply(R"({"cmd":"rep-open","id":1,"ret":0})");  // the first open's answer, later still
    reply(R"({"cmd":"rep-open","id":2,"ret":1})");
    opener.join();
    EXPECT_EQ(rec_.repairs, 0);
}

TEST_F(SlideHandBridge, OpensAreServedOneAtATime)
{
    start();
    std::thread first([&] { bridge_->open("/docs/a.pptx"); });
    EXPECT_EQ(companion_.receiveJson()["file"].asString(), "/docs/a.pptx");
    std::thread second([&] { bridge_->open("/docs/b.pptx"); });
    // The second open is sent only once the first has its answer.
    EXPECT_EQ(companion_.receive(100), "");
    reply(R"({"cmd":"rep-open","id":1,"ret":1})");
    EXPECT_EQ(companion_.receiveJson()["file"].asString(), "/docs/b.pptx");
    reply(R"({"cmd":"rep-open","id":2,"ret":1})");
    first.join();
    second.join();
    EXPECT_EQ(rec_.repairs, 0);
}

TEST_F(SlideHandBridge, RepliesFromAnyOtherPortAreIgnored)
{
    start();
    // Each datagram from the impostor's port is ignored: the open times out without a repair, and
    // no image or quit message reaches the phones.
    LoopbackPeer impostor;
    impostor.send(bridge_->localPort(), R"({"cmd":"rep-get-image","ret":2,"md5":")" + kMd5 + R"("})");
    impostor.send(bridge_->localPort(), R"({"cmd":"notify-quit"})");
    std::thread opener([&] { bridge_->open("/docs/a.pptx"); });
    companion_.receive();
    impostor.send(bridge_->localPort(), R"({"cmd":"rep-open","id":1,"ret":0})");
    opener.join();  // times out: the impostor's answer did not count
    EXPECT_EQ(rec_.repairs, 0);
    EXPECT_TRUE(phoneMessagesUpToMarker().empty());
}

TEST_F(SlideHandBridge, ImageRepliesBecomeUrlsOnlyWithAUsableMd5AndCount)
{
    start();
    // ret 3 becomes three URLs, _000 to _002, under /.temp/ on the bind address and port 27272.
    reply(R"({"cmd":"rep-get-image","ret":3,"md5":")" + kMd5 + R"("})");
    auto messages = phoneMessagesUpToMarker();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["action"].asInt(), 2);
    Json::Value urls(Json::arrayValue);
    for (const char* index : {"000", "001", "002"}) {
        urls.append("http://127.0.0.2:27272/.temp/" + kMd5 + "_" + index + ".png");
    }
    EXPECT_EQ(messages[0]["urls"], urls);

    // Dropped: ret 0, an md5 with a path, an empty or 65-character md5, a ret that is text or
    // 100000000, an open reply with nobody waiting, and text that is not JSON, which is logged as
    // it came.
    const std::string ignored[] = {
        R"({"cmd":"rep-get-image","ret":0,"md5":"abc"})",
        R"({"cmd":"rep-get-image","ret":2,"md5":"../../etc/x"})",
        R"({"cmd":"rep-get-image","ret":2,"md5":""})",
        R"({"cmd":"rep-get-image","ret":2,"md5":")" + std::string(65, 'a') + R"("})",
        R"({"cmd":"rep-get-image","ret":"many","md5":"abc"})",
        R"({"cmd":"rep-get-image","ret":100000000,"md5":"abc"})",
        R"({"cmd":"rep-open","ret":1})",
        R"(not json at all)",
    };
    for (const auto& text : ignored) {
        reply(text);
    }
    EXPECT_TRUE(phoneMessagesUpToMarker().empty());
    EXPECT_TRUE(logged("not json at all"));

    // The decimal time the main dialog passes is a usable md5 as well.
    reply(R"({"cmd":"rep-get-image","ret":1,"md5":"1797345600123"})");
    messages = phoneMessagesUpToMarker();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["urls"][0].asString(), "http://127.0.0.2:27272/.temp/1797345600123_000.png");
}

TEST_F(SlideHandBridge, CachedImagesGoToThePhonesWithoutAskingTheCompanion)
{
    const std::string folder = docDir_ + "/.temp";
    fs::create_directories(folder);
    // Written from 11 down to 0, yet the URLs come back in index order. The other md5's image and
    // the .txt file are not included.
    for (int index = 11; index >= 0; --index) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%03d.png", kMd5.c_str(), index);
        std::ofstream(folder + "/" + name) << "png";
    }
    std::ofstream(folder + "/other_000.png") << "png";
    std::ofstream(folder + "/" + kMd5 + ".txt") << "text";
    // Cleared 0 hours ago, so the cache is not emptied at start; the default of 0 would be 490000
    // hours old.
    lastClearTemp_ = static_cast<int>(nowHours_);  // the cache is fresh
    start();

    bridge_->requestImages(folder, kMd5);
    ASSERT_TRUE(rec_.waitForPhoneMessages(1));
    const Json::Value& urls = rec_.phoneMessages[0]["urls"];
    ASSERT_EQ(urls.size(), 12u);
    EXPECT_EQ(urls[0].asString(), "http://127.0.0.2:27272/.temp/" + kMd5 + "_000.png");
    EXPECT_EQ(urls[11].asString(), "http://127.0.0.2:27272/.temp/" + kMd5 + "_011.png");

    // Nothing went to the companion: the next datagram it sees is this one.
    bridge_->startShow();
    EXPECT_EQ(companion_.receive(), "{\"cmd\":\"f5\"}\n");

    // A prefix that is no real md5 always asks the companion.
    bridge_->requestImages(folder, kMd5.substr(0, 31));
    EXPECT_EQ(companion_.receive(),
              R"({"cmd":"get-image","dir":")" + folder + R"(","md5":")" + kMd5.substr(0, 31) + "\"}\n");
    bridge_->gotoSlide(4);
    EXPECT_EQ(companion_.receive(), "{\"cmd\":\"goto\",\"slide\":4}\n");
}

TEST_F(SlideHandBridge, ABridgeWithoutLinksNeitherCrashesNorTouchesFiles)
{
    // Every hook is left empty. Image replies, quit notices and a failed open must all pass
    // without calling one, and requests still go to the companion.
    SlideHandEnv bare;
    bare.localPort = 0;
    bare.companionPort = companion_.port();
    bare.openTimeoutMs = 200;
    bridge_ = SlideHand::create(bare);
    reply(R"({"cmd":"rep-get-image","ret":2,"md5":"abc"})");
    reply(R"({"cmd":"notify-quit"})");
    std::thread opener([&] { bridge_->open("/docs/a.pptx"); });
    companion_.receive();
    reply(R"({"cmd":"rep-open","id":1,"ret":0})");
    opener.join();
    bridge_->requestImages(docDir_, "abc");
    EXPECT_EQ(companion_.receiveJson()["cmd"].asString(), "get-image");
}

bool portFree(std::uint16_t port)
{
    // Binding a UDP socket to the loopback port succeeds only while no other socket holds that
    // port; the socket is closed again either way.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The bridge and the real companion program on their fixed ports. Without
// LibreOffice the companion cannot show a presentation: it answers the open
// negatively (so the bridge repairs) and renders no images.
TEST_F(SlideHandBridge, RealCompanionAnswersTheBridge)
{
    // With soffice present, the companion would open a real show instead of refusing.
    if (::access("/usr/bin/soffice", X_OK) == 0) {
        GTEST_SKIP() << "LibreOffice is installed: the companion would start a real slide show";
    }
    // The companion uses 16161 and the bridge 16162.
    for (std::uint16_t port : {16161, 16162}) {
        if (!portFree(port)) {
            GTEST_SKIP() << "port " << port << " is held by another program under test";
        }
    }
    const std::string presentation = docDir_ + "/lesson.pptx";
    std::ofstream(presentation) << "not really slides";
    SlideHandEnv real = env();
    real.programDir = CASTORA_BIN_DIR;
    // Here the companion is really started from the build's program folder.
    real.startDetached = [](const std::string& path) {
        std::unique_ptr<plat::Process> process;
        castora3::SiblingProcesses::runProcessAsUser(path, CASTORA_BIN_DIR, process);
        return process;
    };
    real.localPort = 16162;
    real.companionPort = 16161;
    real.openTimeoutMs = 500;
    bridge_ = SlideHand::create(real);
    EXPECT_FALSE(logged("RunProcess failed"));

    // The companion may still be starting: the first opens can go unheard.
    for (int tries = 0; tries < 20 && rec_.repairs == 0; ++tries) {
        bridge_->open(presentation);
    }
    EXPECT_EQ(rec_.repairs, 1);
    EXPECT_EQ(rec_.desktopOpens, std::vector<std::string>{presentation});

    bridge_->requestImages(docDir_ + "/.temp", kMd5);
    // Polls the log for up to 100 × 50 ms for the companion's refusal, logged with its keys in the
    // order cmd, md5, ret.
    for (int tries = 0; tries < 100 && !logged(R"({"cmd":"rep-get-image","md5":")" + kMd5 + R"(","ret":0})"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(logged(R"({"cmd":"rep-get-image","md5":")" + kMd5 + R"(","ret":0})"));
    EXPECT_TRUE(rec_.phoneMessages.empty());
    bridge_->shutdown();  // ends the companion
}

// The companion left over from an earlier run is ended by its exact name,
// and only when it is this user's: versioned builds and other users' programs
// stay untouched.
TEST(SlideHandStandardEnv, StaleCompanionEndedOnlyByExactNameAndOwnUser)
{
    char pattern[] = "/tmp/stale-companion.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    // Group and others may enter the folder and run the copies, so user 65534 can run them.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const char* name : {"SlideHand", "SlideHand_4.0"}) {
        fs::copy_file("/bin/sleep", dir + "/" + name);
        fs::permissions(dir + "/" + name, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    // For another user, setpriv drops to uid and gid 65534 with no groups before running the copy.
    auto startAs = [&](const std::string& name, bool otherUser) {
        plat::ProcessOptions options;
        options.program = otherUser ? "/usr/bin/setpriv" : dir + "/" + name;
        options.args = {"30"};
        if (otherUser) {
            options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", dir + "/" + name, "30"};
        }
        return plat::Process::start(options);
    };
    const bool root = ::geteuid() == 0;
    // Only root can switch users, so the foreign process exists only then.
    auto foreign = root ? startAs("SlideHand", true) : nullptr;
    auto versioned = startAs("SlideHand_4.0", false);
    auto stale = startAs("SlideHand", false);
    ASSERT_TRUE(versioned && stale);
    // Wait until each runs its own image, not the starter's.
    for (int tries = 0; tries < 200; ++tries) {
        // Polls up to 200 × 10 ms until the stale process runs the copied SlideHand image and the
        // foreign process has an exe link in /proc.
        const bool ready = siblings::executableOf(stale->pid()) == dir + "/SlideHand" &&
                           (!foreign || fs::exists("/proc/" + std::to_string(foreign->pid()) + "/exe"));
        if (ready) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Only killStaleHelpers is used, so the other settings are left empty.
    const SlideHandEnv env = castora3::standardSlideHandEnv({}, {}, {}, {});
    env.killStaleHelpers();
    // Only the exact name owned by this user is ended; the versioned copy and the other user's
    // process keep running.
    EXPECT_TRUE(stale->wait(5000));
    EXPECT_TRUE(versioned->running());
    if (foreign) {
        EXPECT_TRUE(foreign->running());
        foreign->terminate(2000);
    }
    versioned->terminate(2000);
    fs::remove_all(dir);
}

TEST(SlideHandImageUrl, FileNamesArePercentEncoded)
{
    // A space becomes %20 and # becomes %23; a non-ASCII name is encoded byte by byte from its
    // UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"abc_001.png", "http://10.0.0.5:27272/.temp/abc_001.png"},
        {"a b#c.png", "http://10.0.0.5:27272/.temp/a%20b%23c.png"},
        {"幻灯片.png", "http://10.0.0.5:27272/.temp/%E5%B9%BB%E7%81%AF%E7%89%87.png"},
    };
    for (const auto& [name, url] : cases) {
        EXPECT_EQ(SlideHand::imageUrl("10.0.0.5", name), url);
    }
}

TEST_F(SlideHandBridge, ImageCacheIsEmptiedWhenOlderThan120Hours)
{
    struct Case {
        std::int64_t storedHoursAgo;  // negative: in the future
        bool emptied;
    };
    // Hours since the last clearing: nowHours_ (stored 0), 121 and -5 empty the cache; 100 and
    // exactly 120 keep it.
    const Case cases[] = {{nowHours_, true}, {100, false}, {120, false}, {121, true}, {-5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedHoursAgo);
        fs::create_directories(docDir_ + "/.temp");
        std::ofstream(docDir_ + "/.temp/old.png") << "png";
        lastClearTemp_ = static_cast<int>(nowHours_ - c.storedHoursAgo);
        // Ageing runs while the bridge is created, so shutting down at once is enough to check it.
        start()->shutdown();
        // The whole .temp folder goes, and the stored time becomes nowHours_ only when it was
        // emptied.
        EXPECT_EQ(!fs::exists(docDir_ + "/.temp"), c.emptied);
        EXPECT_EQ(lastClearTemp_, c.emptied ? nowHours_ : nowHours_ - c.storedHoursAgo);
    }
}

TEST_F(SlideHandBridge, WatchJobRestartsAMissingCompanionOnce)
{
    // No companion runs: creating the bridge logs the failed start and schedules one watch job.
    helperRunning_ = false;
    start();
    EXPECT_TRUE(logged("RunProcess failed"));
    ASSERT_EQ(rec_.jobs.size(), 1u);
    // The job finds the companion missing, logs, and starts <programDir>/SlideHand_4.0 the plain
    // way.
    rec_.jobs[0]();
    EXPECT_TRUE(logged("can't find SlideHand, restart it"));
    EXPECT_EQ(rec_.plainStarts, std::vector<std::string>{"/opt/castora/SlideHand_4.0"});

    helperRunning_ = true;
    bridge_->shutdown();
    // Each new bridge schedules its own job; this second one finds the companion running.
    start();
    rec_.jobs[1]();
    EXPECT_TRUE(logged("SlideHand is running"));

    // A job that runs after the bridge has ended starts nothing.
    helperRunning_ = false;
    bridge_->shutdown();
    start();
    // The third bridge is shut down before its job runs, so the job starts nothing and plainStarts
    // keeps its single entry.
    bridge_->shutdown();
    rec_.jobs[2]();
    EXPECT_EQ(rec_.plainStarts.size(), 1u);
}

TEST_F(SlideHandBridge, SlideShowStartsFromThePhoneAreLimitedToOnePerSecond)
{
    struct Case {
        std::int64_t secondStartAfterMs;
        int shows;
    };
    // A second start 500 or exactly 1000 ms later is refused; 1001 or 1200 ms later is allowed.
    const Case cases[] = {{500, 1}, {1000, 1}, {1001, 2}, {1200, 2}};
    start();
    std::int64_t clock = 50000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondStartAfterMs);
        // A fresh guard per case; its first start at clock 50000 is allowed.
        castora3::SlideStartGuard guard;
        for (std::int64_t at : {clock, clock + c.secondStartAfterMs}) {
            if (guard.allow(at)) {
                bridge_->startShow();
            }
        }
        // Its goto datagram stops the loop below, which counts f5 datagrams until the first other
        // one.
        bridge_->gotoSlide(0);  // ends the case on the companion's side
        int shows = 0;
        for (std::string text = companion_.receive(); text.starts_with("{\"cmd\":\"f5\""); text = companion_.receive()) {
            ++shows;
        }
        EXPECT_EQ(shows, c.shows);
    }
    // An ignored start does not move the guard; a start right at the clock's
    // beginning is refused like any other start within the first second.
    castora3::SlideStartGuard guard;
    // 2400 is 900 ms after 1500 and is refused; since refusals leave the guard at 1500, 2501 is
    // 1001 ms later and is allowed.
    EXPECT_FALSE(guard.allow(900));
    EXPECT_TRUE(guard.allow(1500));
    EXPECT_FALSE(guard.allow(2400));
    EXPECT_TRUE(guard.allow(2501));
    EXPECT_FALSE(guard.allow(100));  // the clock going back
}

TEST_F(SlideHandBridge, TheProcessWideBridgeExistsFromConfigurationToDestroy)
{
    // No bridge exists before configure. instance() then hands out the same bridge each time, and
    // the test drops its reference before destroy.
    EXPECT_FALSE(SlideHand::instance());
    SlideHand::configure(env());
    auto first = SlideHand::instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(SlideHand::instance(), first);
    first.reset();
    SlideHand::destroy();
    EXPECT_FALSE(SlideHand::instance());
}

}  // namespace
