// The PowerPoint bridge: companion start and watch, the loopback datagram
// protocol, slide-image URLs and the ageing of the image cache.
#include "SlideHand.h"

#include "CompactJson.h"
#include "FieldRules.h"
#include "Settings.h"
#include "SiblingProcesses.h"
#include "SocketIo.h"

#include "OwnProcess.h"
#include "bedrock/Bedrock.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace castora3 {

namespace {

// Passed as the class name with every message sent to the phones: image URL lists (action 2) and
// the companion's quit notice (action 3).
constexpr const char* kMsgPPT = "com.vantorel.qv.msg.MsgPPT";
// No Windows runtime to choose between here: the one companion build.
constexpr const char* kCompanionName = "SlideHand_4.0";
// The poll timeout sets how often recvThread rechecks stopped_, and so how long shutdown's join
// can wait. It is also the sleep between rounds when there is no socket.
constexpr int kRecvWaitMs = 200;
// Receive buffer size: the kernel discards the rest of a longer datagram, so its JSON arrives cut
// short.
constexpr std::size_t kMaxDatagram = 4096;
// Age in hours after which clearOldImageCache empties the cache: 120 hours, five days.
constexpr std::uint32_t kCacheHours = 120;
// More slides than any presentation has; a larger count is a broken reply.
constexpr int kMaxSlideImages = 9999;

// instance() creates the bridge under this lock, so two first callers get the same bridge.
std::mutex instanceLock;  // guards the four below
bool configured = false;
SlideHandEnv configuredEnv;
std::shared_ptr<SlideHand> theInstance;
// Set by destroy and never cleared, so instance() returns null from then on, even if configure
// runs again.
bool instanceDestroyed = false;

// Builds the loopback address used both to bind and to send, so the protocol never leaves the
// machine.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::string baseName(const std::string& path)
{
    // For a path without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string
    // is returned. "/opt/x/SlideHand" gives "SlideHand".
    return path.substr(path.rfind('/') + 1);
}

std::string upper(std::string text)
{
    // Each char goes through unsigned char, so toupper gets a valid argument for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

SlideHandEnv standardSlideHandEnv(
    std::function<void(const std::string&, const Json::Value&)> sendToPhones,
    std::function<bool(std::function<void()>)> schedule, std::function<std::string()> docDir,
    std::function<std::string()> bindAddress)
{
    namespace settings = castora3::settings;
    SlideHandEnv env;
    env.sendToPhones = std::move(sendToPhones);
    env.schedule = std::move(schedule);
    env.docDir = std::move(docDir);
    env.bindAddress = std::move(bindAddress);
    env.programDir = bedrock::getAppDir();
    env.readLastClearTemp = [] {
        return plat::profile().getInt(settings::kLastClearTemp.section, settings::kLastClearTemp.key,
                                      settings::kLastClearTemp.def);
    };
    env.writeLastClearTemp = [](int hours) {
        plat::profile().writeInt(settings::kLastClearTemp.section, settings::kLastClearTemp.key, hours);
    };
    env.utcSeconds = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    // Captured by value because env is moved out on return, so a reference to it would dangle.
    const std::string programDir = env.programDir;
    env.startDetached = [programDir](const std::string& path) {
        std::unique_ptr<plat::Process> process;
        // The result flag is dropped; a failed start leaves process null, which runHelper logs.
        SiblingProcesses::runProcessAsUser(path, programDir, process);
        return process;
    };
    env.startPlain = [](const std::string& path) {
        plat::ProcessOptions options;
        options.program = path;
        options.hidden = true;
        return plat::Process::start(options);
    };
    // Only this user's processes count and are ended: another user's
    // companion is neither ours to rely on nor ours to kill.
    env.isHelperRunning = [] {
        // Any name containing SLIDEHAND in any case counts. "SlideHand_4.0" is found too, so the
        // versioned companion counts as running.
        return !siblings::ownProcessesMatching([](const std::string& exe) {
                    return upper(baseName(exe)).find("SLIDEHAND") != std::string::npos;
                }).empty();
    };
    env.killStaleHelpers = [] {
        // Exact match only: "SlideHand_4.0" upper-cases to "SLIDEHAND_4.0", not "SLIDEHAND", so
        // this never ends the companion that start() launches.
        const auto stale = siblings::ownProcessesMatching(
            [](const std::string& exe) { return upper(baseName(exe)) == "SLIDEHAND"; });
        if (!stale.empty()) {
            // Only the first match is ended; any further ones stay.
            siblings::endProcess(stale.front(), SIGTERM, 2000);
        }
    };
    env.openWithDesktop = [](const std::string& path) { plat::openWithDesktop(path); };
    env.repairPresentation = [programDir] {
        auto warden = bedrock::simpleShellExecute(programDir + "/Warden", programDir, {"-fix-ppt"}, false);
        // This runs on open()'s thread while openLock_ is held, so the next open waits as long as
        // this wait lasts.
        bedrock::waitForEvent(warden, -1);
    };
    return env;
}

void SlideHand::configure(SlideHandEnv env)
{
    // Only stores the environment. The socket, cache cleanup and companion start with the first
    // instance() after this.
    std::lock_guard<std::mutex> guard(instanceLock);
    configuredEnv = std::move(env);
    configured = true;
}

std::shared_ptr<SlideHand> SlideHand::instance()
{
    std::lock_guard<std::mutex> guard(instanceLock);
    if (!theInstance && !instanceDestroyed && configured) {
        // create runs under instanceLock, so other instance() callers wait while the socket is
        // bound and the companion is started.
        theInstance = create(configuredEnv);
    }
    return theInstance;
}

void SlideHand::destroy()
{
    std::shared_ptr<SlideHand> bridge;
    {
        std::lock_guard<std::mutex> guard(instanceLock);
        // The bridge is taken out under the lock and shut down after the lock is released, because
        // shutdown joins a thread and can wait 5000 ms for the companion. Other holders of the
        // pointer find it stopped.
        bridge = std::move(theInstance);
        instanceDestroyed = true;
    }
    if (bridge) {
        bridge->shutdown();
    }
}

std::shared_ptr<SlideHand> SlideHand::create(SlideHandEnv env)
{
    // Uses new, not make_shared, because the constructor is private.
    std::shared_ptr<SlideHand> bridge(new SlideHand(std::move(env)));
    // self_ must be set before start(), since runHelper locks it to give the watch job a strong
    // reference.
    bridge->self_ = bridge;
    bridge->start();
    return bridge;
}

namespace {

// Links left empty do nothing, so a partly wired bridge never calls an empty
// function from one of its threads.
SlideHandEnv completed(SlideHandEnv env)
{
    // Replaces each empty std::function with a no-op fallback and leaves filled ones as they are.
    auto fill = [](auto& link, auto fallback) {
        if (!link) {
            link = fallback;
        }
    };
    fill(env.sendToPhones, [](const std::string&, const Json::Value&) {});
    // A refusing schedule makes runHelper's watch job never run.
    fill(env.schedule, [](std::function<void()>) { return false; });
    fill(env.docDir, [] { return std::string(); });
    fill(env.bindAddress, [] { return std::string("0.0.0.0"); });
    fill(env.readLastClearTemp, [] { return 0; });
    fill(env.writeLastClearTemp, [](int) {});
    fill(env.utcSeconds, [] { return static_cast<std::int64_t>(std::time(nullptr)); });
    fill(env.startDetached, [](const std::string&) { return std::unique_ptr<plat::Process>(); });
    fill(env.startPlain, [](const std::string&) { return std::unique_ptr<plat::Process>(); });
    fill(env.isHelperRunning, [] { return false; });
    fill(env.killStaleHelpers, [] {});
    fill(env.openWithDesktop, [](const std::string&) {});
    fill(env.repairPresentation, [] {});
    return env;
}

}  // namespace

// completed runs before any member uses env_, so start and the threads can call every link without
// checking for empty.
SlideHand::SlideHand(SlideHandEnv env) : env_(completed(std::move(env))) {}

SlideHand::~SlideHand()
{
    // shutdown returns at once when already stopped, so a bridge ended by destroy() is not shut
    // down twice.
    shutdown();
}

void SlideHand::start()
{
    // The socket comes first because the receive thread started below reads socket_ without a lock
    // and so must see its final value.
    bindSocket();
    env_.killStaleHelpers();
    clearOldImageCache();
    runHelper(env_.programDir + "/" + kCompanionName);
    if (!bedrock::tryStartThread(receiver_, [this] { recvThread(); })) {
        // Commands still go out; the companion's replies go unheard.
        bedrock::logout("SlideHand: cannot start the receive thread");
    }
}

void SlideHand::bindSocket()
{
    // Non-blocking, so a recvfrom after poll never hangs. CLOEXEC keeps the descriptor out of
    // started programs.
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        bedrock::logout("SlideHand: no socket: %s", std::strerror(errno));
        // socket_ stays negative, so sendCommand sends nothing and recvThread only sleeps in
        // turns.
        return;
    }
    const sockaddr_in address = loopback(env_.localPort);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Commands still go out; replies cannot come back.
        bedrock::logout("SlideHand: cannot bind 127.0.0.1:%u: %s", env_.localPort, std::strerror(errno));
        // socket_ stays open but unbound, and boundPort_ stays 0.
        return;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Reads back the real port, which differs from localPort only when localPort is 0.
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        boundPort_ = ntohs(bound.sin_port);
    }
}

void SlideHand::clearOldImageCache()
{
    const std::string docDir = env_.docDir();
    if (docDir.empty()) {
        return;  // never "/.temp"
    }
    // Whole hours since the epoch: 1,800,000,000 seconds gives 500,000 hours, well within 32 bits.
    const auto hours = static_cast<std::uint32_t>(env_.utcSeconds() / 3600);
    // Unsigned on purpose: a stored value in the future also empties the cache.
    if (hours - static_cast<std::uint32_t>(env_.readLastClearTemp()) <= kCacheHours) {
        return;
    }
    std::error_code error;
    // A missing folder is not an error for remove_all.
    std::filesystem::remove_all(docDir + "/.temp", error);
    if (error) {
        bedrock::logout("SlideHand: cannot empty the image cache: %s", error.message().c_str());
    }
    // Written even after a failed removal, so the next attempt comes only after another 120 hours.
    env_.writeLastClearTemp(static_cast<int>(hours));
}

void SlideHand::runHelper(const std::string& path)
{
    // A null result is stored too, leaving shutdown nothing to terminate, but the watch still
    // runs.
    auto process = env_.startDetached(path);
    if (!process) {
        bedrock::logout("RunProcess failed");
    }
    {
        std::lock_guard<std::mutex> guard(helperLock_);
        helperProcess_ = std::move(process);
    }
    // The job keeps the bridge alive; after shutdown it only returns.
    auto self = self_.lock();
    if (self) {
        // The job holds a strong reference, so the bridge outlives destroy() until the job ends.
        // If schedule refuses, no watch happens.
        env_.schedule([self, path] { self->watchHelper(path); });
    }
}

void SlideHand::watchHelper(const std::string& path)
{
    {
        std::unique_lock<std::mutex> lock(stateLock_);
        // Waits watchDelayMs (3000 by default) for the companion to appear; shutdown's notify cuts
        // the wait short.
        wake_.wait_for(lock, std::chrono::milliseconds(env_.watchDelayMs), [this] { return stopped_; });
        if (stopped_) {
            return;
        }
    }
    // Checked once: a companion that dies later is not restarted by this job.
    if (env_.isHelperRunning()) {
        bedrock::logout("SlideHand is running");
        return;
    }
    bedrock::logout("can't find SlideHand, restart it");
    std::lock_guard<std::mutex> guard(helperLock_);
    // shutdown sets helperStopped_ under this same lock, so no restart can begin after shutdown
    // has taken the handle.
    if (helperStopped_) {
        return;
    }
    // The old handle is released before the new start, even when startPlain returns null.
    helperProcess_.reset();
    helperProcess_ = env_.startPlain(path);
}

void SlideHand::recvThread()
{
    std::vector<char> buffer(kMaxDatagram);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(stateLock_);
            if (stopped_) {
                break;
            }
        }
        pollfd entry{socket_, POLLIN, 0};
        // A timeout or poll failure loops back to the stopped_ check. Without a socket, poll is
        // skipped and the thread sleeps instead of spinning.
        if (socket_ < 0 || ::poll(&entry, 1, kRecvWaitMs) <= 0) {
            if (socket_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kRecvWaitMs));
            }
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // These errors are passing; any other error ends the thread, and replies are no longer
            // read.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED) {
                continue;
            }
            bedrock::logout("SlideHand recvThread ends: %s", std::strerror(errno));
            break;
        }
        // Only the companion's port on the loopback address may answer: any
        // other local program could otherwise fake replies.
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(from.sin_port) != env_.companionPort) {
            bedrock::logout("SlideHand: datagram from %s:%u ignored", inet_ntoa(from.sin_addr),
                            ntohs(from.sin_port));
            continue;
        }
        // Built with n bytes, so the text needs no terminator.
        std::string text(buffer.data(), static_cast<std::size_t>(n));
        // The reply is parsed before trimming, so the parser sees the datagram as received;
        // trimming only tidies the log line.
        handleReply(text);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();  // the log adds its own line end
        }
        bedrock::logout("%s", text.c_str());
    }
}

void SlideHand::handleReply(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value reply;
    // Anything that is not a JSON object, such as a cut-short datagram, is dropped without a log
    // line.
    if (!reader->parse(text.data(), text.data() + text.size(), &reply, nullptr) || !reply.isObject()) {
        return;
    }
    FieldReader fields(reply);
    const std::string cmd = fields.text("cmd");
    if (cmd == "rep-open") {
        const int ret = fields.toInt("ret");
        // hasId lets onOpenReply accept a reply that carries no id.
        const bool hasId = fields.has("id");
        const std::int64_t id = fields.toInt64("id");
        if (!fields.failed()) {
            onOpenReply(id, hasId, ret);
        }
    } else if (cmd == "rep-get-image") {
        const int ret = fields.toInt("ret");
        const std::string md5 = fields.text("md5");
        if (!fields.failed()) {
            onImagesReply(ret, md5);
        }
    } else if (cmd == "notify-quit" && !fields.failed()) {
        Json::Value inner(Json::objectValue);
        // Relays the companion's notify-quit to every phone as action 3.
        inner["action"] = 3;
        env_.sendToPhones(kMsgPPT, inner);
    }
}

void SlideHand::onOpenReply(std::int64_t id, bool hasId, int ret)
{
    std::lock_guard<std::mutex> guard(stateLock_);
    // A reply for an open that has given up waiting must not answer the next
    // one: the companion echoes the open's id; without it only a waiting
    // open takes a reply.
    if (waitingOpen_ == 0 || (hasId && id != waitingOpen_)) {
        bedrock::logout("SlideHand: stale open reply dropped");
        return;
    }
    // A ret of 1 or more is success; 0 or less makes open() run the desktop open and the repair.
    replyOk_ = ret > 0;
    replied_ = true;
    wake_.notify_all();
}

void SlideHand::onImagesReply(int ret, const std::string& md5)
{
    // ret is the slide count; with 0 or less nothing was rendered and no message goes out.
    if (ret <= 0) {
        return;
    }
    // The md5 goes into file names and URLs; kMaxSlideImages bounds the loop and the message size.
    if (!usableMd5(md5) || ret > kMaxSlideImages) {
        bedrock::logout("SlideHand: image reply with unusable md5 or count %d dropped", ret);
        return;
    }
    const std::string address = env_.bindAddress();
    Json::Value inner(Json::objectValue);
    inner["action"] = 2;
    Json::Value& urls = inner["urls"] = Json::Value(Json::arrayValue);
    char suffix[32];
    for (int index = 0; index < ret; ++index) {
        // Indices are padded to three digits: md5 "ab12" with ret 2 gives "ab12_000.png" and
        // "ab12_001.png".
        std::snprintf(suffix, sizeof suffix, "_%03d.png", index);
        urls.append(imageUrl(address, md5 + suffix));
    }
    env_.sendToPhones(kMsgPPT, inner);
}

void SlideHand::open(const std::string& path)
{
    // Held through the wait below, so a second open waits for the first one's reply, timeout or
    // repair.
    std::lock_guard<std::mutex> serial(openLock_);
    std::int64_t id;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (stopped_) {
            return;
        }
        // Ids start at 1 and only grow, so waitingOpen_ 0 always means no open is waiting.
        id = ++openCounter_;
        waitingOpen_ = id;
        replied_ = false;
        replyOk_ = false;
    }
    Json::Value command(Json::objectValue);
    command["cmd"] = "open";
    command["file"] = path;
    command["id"] = Json::Int64(id);
    // Sent without stateLock_, since sendCommand takes sendLock_ before stateLock_, as the lock
    // order requires.
    sendCommand(command);

    bool replied, ok;
    {
        std::unique_lock<std::mutex> lock(stateLock_);
        // Wakes on a reply or on shutdown, otherwise after openTimeoutMs (5000 by default).
        wake_.wait_for(lock, std::chrono::milliseconds(env_.openTimeoutMs), [this] { return replied_ || stopped_; });
        replied = replied_;
        ok = replyOk_;
        // From here on, a reply to this open is stale.
        waitingOpen_ = 0;
    }
    // A timeout or shutdown does nothing; only an explicit failed reply opens the file with the
    // desktop and runs the repair.
    if (replied && !ok) {
        env_.openWithDesktop(path);
        env_.repairPresentation();
    }
}

void SlideHand::startShow()
{
    Json::Value command(Json::objectValue);
    command["cmd"] = "f5";
    // No reply is awaited for this command or for goto.
    sendCommand(command);
}

void SlideHand::gotoSlide(int slide)
{
    Json::Value command(Json::objectValue);
    command["cmd"] = "goto";
    command["slide"] = slide;
    sendCommand(command);
}

void SlideHand::requestImages(const std::string& folder, const std::string& md5)
{
    std::vector<std::string> names;
    std::error_code error;
    // Any error ends the scan and leaves fewer names. A missing folder yields none, so the
    // companion is asked instead.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(error) && name.ends_with(".png") && name.starts_with(md5)) {
            names.push_back(name);
        }
    }
    // The cache is used only for a 32-character md5; otherwise the companion renders the images
    // even when matching files exist.
    if (!names.empty() && md5.size() == 32) {
        // Sorting by name puts the zero-padded suffixes in slide order: "x_002.png" comes before
        // "x_010.png".
        std::sort(names.begin(), names.end());
        const std::string address = env_.bindAddress();
        Json::Value inner(Json::objectValue);
        inner["action"] = 2;
        Json::Value& urls = inner["urls"] = Json::Value(Json::arrayValue);
        for (const auto& name : names) {
            urls.append(imageUrl(address, name));
        }
        env_.sendToPhones(kMsgPPT, inner);
        return;
    }
    // The answer returns as rep-get-image, and onImagesReply sends the URLs.
    Json::Value command(Json::objectValue);
    command["cmd"] = "get-image";
    command["dir"] = folder;
    command["md5"] = md5;
    sendCommand(command);
}

void SlideHand::sendCommand(const Json::Value& object)
{
    // Held across the send so that shutdown cannot close the socket under it.
    std::lock_guard<std::mutex> sending(sendLock_);
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        // Checked while sendLock_ is held. shutdown closes the socket under sendLock_, so it
        // cannot close it between this check and the send.
        if (stopped_ || socket_ < 0) {
            return;
        }
    }
    const std::string text = writeCompactJson(object);
    const sockaddr_in to = loopback(env_.companionPort);
    // udpSendTo waits for the socket to be writable, with no time limit, before sending.
    if (udpSendTo(text.data(), socket_, text.size(), to) < 0) {
        bedrock::logout("SlideHand: command not sent: %s", std::strerror(errno));
    }
}

void SlideHand::shutdown()
{
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        // Wakes a waiting open and a waiting watch job at once.
        wake_.notify_all();
    }
    if (receiver_.joinable()) {
        // Joined before the socket is closed, so the thread never polls a closed or reused
        // descriptor.
        receiver_.join();
    }
    {
        std::lock_guard<std::mutex> sending(sendLock_);
        if (socket_ >= 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    std::unique_ptr<plat::Process> helper;
    {
        std::lock_guard<std::mutex> guard(helperLock_);
        helperStopped_ = true;
        // Taken out under the lock and terminated outside it, so watchHelper is not blocked for
        // the 5000 ms.
        helper = std::move(helperProcess_);
    }
    if (helper) {
        // The companion ends its office first; give it the time that takes.
        helper->terminate(5000);
    }
}

bool SlideHand::usableMd5(const std::string& md5)
{
    // "abc123" passes; "../x" fails at '.', as does an empty string or one of 65 characters.
    return !md5.empty() && md5.size() <= 64 &&
           std::all_of(md5.begin(), md5.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string SlideHand::imageUrl(const std::string& address, const std::string& fileName)
{
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : fileName) {
        // Other bytes become %XX: "a b.png" gives "a%20b.png", and byte 0xC3 gives "%C3".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return "http://" + address + ":" + std::to_string(settings::kHttpPort) + "/.temp/" + encoded;
}

bool SlideStartGuard::allow(std::int64_t nowMs)
{
    // On failure, compare_exchange_weak reloads last, so each retry checks against the newest
    // start.
    std::int64_t last = lastStart_.load();
    do {
        const std::int64_t since = nowMs - last;
        // Example: with last at 5000, a start at 5800 (800 ms later) is refused, while one at 6001
        // passes and stores 6001. A clock that went back is refused too.
        if (since <= 1000 || since < 0) {
            return false;  // an ignored start does not move the guard
        }
    } while (!lastStart_.compare_exchange_weak(last, nowMs));
    return true;
}

}  // namespace castora3
