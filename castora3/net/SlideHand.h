// The PowerPoint bridge: starts and watches the companion program that drives
// the presentation, speaks its JSON datagram protocol on the loopback
// interface and turns its replies into MsgPPT messages for the phones, whose
// URLs point at slide images the web server serves from "<DOC_DIR>/.temp".
#pragma once

#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace plat {
class Process;
}

namespace castora3 {

// What the bridge needs from the rest of the program. The application fills
// it before the first instance() (standardSlideHandEnv); tests put fakes in.
struct SlideHandEnv {
    // MsgPPT to every phone (TcpServer::sendMessage to all sessions).
    std::function<void(const std::string& className, const Json::Value& inner)> sendToPhones;
    // Queues a job on the program's thread pool; false when it was refused.
    std::function<bool(std::function<void()>)> schedule;
    std::function<std::string()> docDir;
    std::function<std::string()> bindAddress;  // the peer server's dotted address
    std::string programDir;
    std::function<int()> readLastClearTemp;
    std::function<void(int)> writeLastClearTemp;
    std::function<std::int64_t()> utcSeconds;
    // The companion, started detached (as the desktop shell's child would be)
    // or plainly; null when it could not be started.
    std::function<std::unique_ptr<plat::Process>(const std::string& path)> startDetached;
    std::function<std::unique_ptr<plat::Process>(const std::string& path)> startPlain;
    std::function<bool()> isHelperRunning;
    std::function<void()> killStaleHelpers;
    // After a failed open: show the file with the desktop, run Warden -fix-ppt.
    std::function<void(const std::string& path)> openWithDesktop;
    std::function<void()> repairPresentation;

    std::uint16_t localPort = 16162;      // 0: any free port (tests)
    std::uint16_t companionPort = 16161;
    int openTimeoutMs = 5000;
    int watchDelayMs = 3000;
};

// The program's environment: logs, profile, platform processes and the
// sibling folder; the four callbacks come from the application.
SlideHandEnv standardSlideHandEnv(
    std::function<void(const std::string&, const Json::Value&)> sendToPhones,
    std::function<bool(std::function<void()>)> schedule, std::function<std::string()> docDir,
    std::function<std::string()> bindAddress);

class SlideHand {
public:
    // The process-wide bridge, created by the first instance() after
    // configure(); empty before configure() and after destroy(), so a late
    // pool job finds no bridge instead of starting a new companion.
    static void configure(SlideHandEnv env);
    static std::shared_ptr<SlideHand> instance();
    static void destroy();

    // A bridge of its own (tests); shutdown() ends it.
    static std::shared_ptr<SlideHand> create(SlideHandEnv env);
    ~SlideHand();
    SlideHand(const SlideHand&) = delete;
    SlideHand& operator=(const SlideHand&) = delete;

    // Sends "open" and waits for its reply; opens are served one at a time.
    // A negative reply shows the file with the desktop and asks Warden to
    // repair the presentation program.
    void open(const std::string& path);
    void startShow();
    void gotoSlide(int slide);
    // Cached images of md5 go to the phones at once (md5 of 32 characters),
    // otherwise the companion is asked to render them.
    void requestImages(const std::string& folder, const std::string& md5);
    void sendCommand(const Json::Value& object);

    // Stops the receive thread, closes the socket, ends the companion.
    void shutdown();
    std::uint16_t localPort() const { return boundPort_; }

    // An md5 from a reply is used in file names and URLs only when it is 1 to
    // 64 ASCII letters or digits.
    static bool usableMd5(const std::string& md5);
    // "http://<address>:27272/.temp/<name>" with name percent-encoded.
    static std::string imageUrl(const std::string& address, const std::string& fileName);

private:
    explicit SlideHand(SlideHandEnv env);
    void start();
    void bindSocket();
    void clearOldImageCache();
    void runHelper(const std::string& path);
    void watchHelper(const std::string& path);
    void recvThread();
    void handleReply(const std::string& text);
    void onOpenReply(std::int64_t id, bool hasId, int ret);
    void onImagesReply(int ret, const std::string& md5);

    SlideHandEnv env_;
    std::weak_ptr<SlideHand> self_;
    int socket_ = -1;
    std::uint16_t boundPort_ = 0;
    std::thread receiver_;

    // Lock order: openLock_, then sendLock_, then stateLock_; helperLock_ is
    // never held with another.
    std::mutex openLock_;          // one open at a time
    std::mutex sendLock_;          // one send at a time; guards socket_ against closing
    std::mutex stateLock_;         // guards the fields below and stopped_
    std::condition_variable wake_; // replies and shutdown
    bool stopped_ = false;
    std::int64_t openCounter_ = 0;
    std::int64_t waitingOpen_ = 0;  // id of the open waiting for its reply, 0 none
    bool replied_ = false;
    bool replyOk_ = false;

    std::mutex helperLock_;        // guards helperProcess_ and helperStopped_
    std::unique_ptr<plat::Process> helperProcess_;
    bool helperStopped_ = false;
};

// How often a phone may start the slide show: a start is let through only
// when more than 1000 ms have passed since the last one let through (the
// dispatcher keeps one for MsgPPT action 0). Safe from several receiving
// threads at once: of two racing starts only one passes.
class SlideStartGuard {
public:
    // nowMs: the millisecond clock (bedrock::gettime).
    bool allow(std::int64_t nowMs);

private:
    std::atomic<std::int64_t> lastStart_{0};
};

}  // namespace castora3
