// Peer-server benchmark: throughput of one phone reading 64 KiB frames against
// a plain loopback TCP stream of the same bytes, and one shared frame sent to
// many phones (time and peak memory), and what connections that stall after
// a large frame's header cost. Run inside scripts/test-env.sh.
#include "net/MessageCatalogue.h"
#include "net/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPayload = 64 * 1024;
constexpr int kFrames = 2000;  // 125 MiB of payload

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}

int connectTo(std::uint32_t address, std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readInto(int fd, void* dst, std::size_t count)
{
    auto* p = static_cast<char*>(dst);
    while (count > 0) {
        ssize_t r = ::recv(fd, p, count, 0);
        if (r <= 0) return false;
        p += r;
        count -= static_cast<std::size_t>(r);
    }
    return true;
}

// Reads the next frame that is not a heartbeat into buf; its size, 0 on failure.
std::size_t readFrame(int fd, std::vector<char>& buf)
{
    std::uint32_t totalLen = 0;
    do {
        if (!readInto(fd, &totalLen, 4)) return 0;
    } while (totalLen == 0);
    if (buf.size() < totalLen) buf.resize(totalLen);
    return readInto(fd, buf.data(), totalLen) ? totalLen + 4 : 0;
}

// Reads the next frame that is not a heartbeat through a small buffer, so
// that the phones of this process add little to its memory.
bool skipFrame(int fd)
{
    std::uint32_t totalLen = 0;
    do {
        if (!readInto(fd, &totalLen, 4)) return false;
    } while (totalLen == 0);
    char buf[64 * 1024];
    for (std::size_t left = totalLen; left > 0;) {
        const std::size_t n = std::min(left, sizeof buf);
        if (!readInto(fd, buf, n)) return false;
        left -= n;
    }
    return true;
}

// Skips MsgServerInfo, which every phone gets first.
void skipFirstFrame(int fd) { skipFrame(fd); }

struct Server {
    std::unique_ptr<TcpServer> server = std::make_unique<TcpServer>([] {
        TcpServerOptions o;
        o.discoveryPort = 0;
        o.info.serverName = [] { return std::string("bench"); };
        o.info.maxClients = [] { return 0; };
        o.info.screenSize = [](int& w, int& h) { w = h = 0; };
        o.info.ftpUser = o.info.ftpPassword = [] { return std::string("x"); };
        return o;
    }());
    std::vector<SessionId> sessions;

    bool start()
    {
        std::uint32_t address = 0;
        return server->start(address, 0, [this](SessionId s, auto&&...) { return 0; }, nullptr) == 1;
    }
};

// The peer server; sessions get ids 1, 2, ... in accept order. paced: the
// producer waits while more than 4 MiB are queued, as a producer such as the
// live encoder keeps pace with its phone; otherwise the whole run is queued
// at once.
double peerThroughput(Server& s, SessionId session, bool paced, std::size_t& frameBytes)
{
    int fd = connectTo(s.server->bindAddress(), s.server->port());
    skipFirstFrame(fd);
    const std::string payload(kPayload, 'p');
    Json::Value inner;
    inner["action"] = 2;
    inner["fileId"] = 1;
    std::size_t received = 0;
    const auto t0 = Clock::now();
    std::thread reader([&] {
        std::vector<char> buf;
        for (int i = 0; i < kFrames; ++i) received += readFrame(fd, buf);
    });
    for (int i = 0; i < kFrames; ++i) {
        while (paced && s.server->queuedBytes(session) > (4u << 20))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        s.server->sendMessage(msg::MsgFile, inner, payload.data(), payload.size(), session);
    }
    reader.join();
    const double t = seconds(t0, Clock::now());
    frameBytes = received / kFrames;
    ::close(fd);
    return received / t;
}

// The same bytes over a plain loopback TCP connection, written in frame-sized sends.
double plainThroughput(std::uint32_t address, std::size_t frameBytes)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    int client = connectTo(address, ntohs(a.sin_port));
    int server = ::accept(listener, nullptr, nullptr);
    const std::vector<char> frame(frameBytes, 'p');
    std::size_t received = 0;
    const auto t0 = Clock::now();
    std::thread reader([&] {
        std::vector<char> buf(frameBytes);
        for (int i = 0; i < kFrames; ++i)
            if (readInto(client, buf.data(), frameBytes)) received += frameBytes;
    });
    for (int i = 0; i < kFrames; ++i) ::send(server, frame.data(), frame.size(), MSG_NOSIGNAL);
    reader.join();
    const double t = seconds(t0, Clock::now());
    ::close(client);
    ::close(server);
    ::close(listener);
    return received / t;
}

// One frame of payloadBytes to every one of phones connected phones.
void fanOut(int phones, std::size_t payloadBytes)
{
    Server s;
    if (!s.start()) return;
    std::vector<int> fds;
    for (int i = 0; i < phones; ++i) {
        fds.push_back(connectTo(s.server->bindAddress(), s.server->port()));
        skipFirstFrame(fds.back());
    }
    const std::string payload(payloadBytes, 'f');
    const long rssBefore = statusKiB("VmRSS:");
    const long hwmBefore = statusKiB("VmHWM:");
    std::vector<std::thread> readers;
    const auto t0 = Clock::now();
    for (int fd : fds)
        readers.emplace_back([fd] { skipFrame(fd); });
    s.server->sendMessage(msg::MsgFile, Json::Value(), payload.data(), payload.size(),
                          kAllSessions);
    for (auto& r : readers) r.join();
    const double t = seconds(t0, Clock::now());
    const long hwmAfter = statusKiB("VmHWM:");
    std::printf("fan-out  %2d phones, %5zu KiB frame: %7.2f ms, peak memory +%ld KiB "
                "(RSS before %ld KiB, peak before %ld KiB)\n",
                phones, payloadBytes / 1024, t * 1000, hwmAfter - std::max(hwmBefore, rssBefore),
                rssBefore, hwmBefore);
    for (int fd : fds) ::close(fd);
}

// Connections that each announce a frame of 16 MiB - 1 and send ten bytes of
// it, then nothing: what each one costs the process while it waits.
void stalledHeaders(int connections)
{
    Server s;
    if (!s.start()) return;
    const long rssBefore = statusKiB("VmRSS:");
    std::vector<int> fds;
    const std::uint32_t header[2] = {16777215, 2};
    for (int i = 0; i < connections; ++i) {
        fds.push_back(connectTo(s.server->bindAddress(), s.server->port()));
        ::send(fds.back(), header, sizeof header, MSG_NOSIGNAL);
        ::send(fds.back(), "{}xxxxxxxx", 10, MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the sessions read what came
    const long rssAfter = statusKiB("VmRSS:");
    std::printf("stalled  %d headers of 16 MiB - 1: resident +%ld KiB, %ld KiB each (threads included)\n",
                connections, rssAfter - rssBefore, (rssAfter - rssBefore) / connections);
    for (int fd : fds) ::close(fd);
}

}  // namespace

int main()
{
    // The fan-out runs first, so the peak of the throughput run does not hide it.
    for (int phones : {1, 50}) fanOut(phones, 8 << 20);

    Server s;
    if (!s.start()) {
        std::fprintf(stderr, "no usable local address (run inside scripts/test-env.sh)\n");
        return 1;
    }
    // Best of several interleaved runs: the machine may be busy with other work.
    constexpr int kRuns = 5;
    std::size_t frameBytes = 0;
    SessionId session = 1;
    for (bool paced : {true, false}) {
        double peer = 0, plain = 0;
        for (int run = 0; run < kRuns; ++run) {
            peer = std::max(peer, peerThroughput(s, session++, paced, frameBytes));
            plain = std::max(plain, plainThroughput(s.server->bindAddress(), frameBytes));
        }
        std::printf("one phone, %d frames of %zu bytes, %s: peer server %.0f MiB/s, plain TCP "
                    "%.0f MiB/s, ratio %.2f (best of %d)\n",
                    kFrames, frameBytes, paced ? "paced producer" : "all queued at once",
                    peer / (1 << 20), plain / (1 << 20), peer / plain, kRuns);
    }
    stalledHeaders(200);
    return 0;
}
