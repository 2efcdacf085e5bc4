// The companion's datagram loop and its command table.
#include "SlideCompanion.h"

#include <json/json.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace siblings {

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The md5 names the image files: letters and digits only, so it can never
// reach outside the folder.
bool usableMd5(const std::string& md5)
{
    return !md5.empty() && md5.size() <= 64 &&
           std::all_of(md5.begin(), md5.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool isFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string textOf(const Json::Value& command, const char* name)
{
    const Json::Value& value = command[name];
    return value.isString() ? value.asString() : std::string();
}

}  // namespace

SlideCompanion::SlideCompanion(std::unique_ptr<SlideRenderer> renderer, std::uint16_t listenPort,
                               std::uint16_t bridgePort)
    : renderer_(std::move(renderer)), listenPort_(listenPort), bridgePort_(bridgePort)
{
}

SlideCompanion::~SlideCompanion()
{
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

bool SlideCompanion::bind()
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(listenPort_);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "SlideHand: cannot bind 127.0.0.1:%u: %s\n", listenPort_, std::strerror(errno));
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    return true;
}

void SlideCompanion::run(const std::atomic<bool>& stop)
{
    std::vector<char> buffer(4096);
    while (!stop) {
        while (renderer_->showEnded()) {
            Json::Value quit(Json::objectValue);
            quit["cmd"] = "notify-quit";
            reply(quit);
        }
        pollfd entry{socket_, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            continue;
        }
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(from.sin_port) != bridgePort_) {
            std::fprintf(stderr, "SlideHand: datagram from %s:%u ignored\n", inet_ntoa(from.sin_addr),
                         ntohs(from.sin_port));
            continue;
        }
        handle(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
}

void SlideCompanion::handle(const std::string& text)
{
    static const std::map<std::string, void (SlideCompanion::*)(const Json::Value&)> commands = {
        {"open", &SlideCompanion::onOpen},
        {"f5", &SlideCompanion::onShow},
        {"goto", &SlideCompanion::onGoto},
        {"get-image", &SlideCompanion::onGetImage},
    };
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value command;
    if (!reader->parse(text.data(), text.data() + text.size(), &command, nullptr) || !command.isObject()) {
        std::fprintf(stderr, "SlideHand: unreadable command\n");
        return;
    }
    const auto found = commands.find(textOf(command, "cmd"));
    if (found != commands.end()) {
        (this->*found->second)(command);
    }
}

void SlideCompanion::onOpen(const Json::Value& command)
{
    const std::string file = textOf(command, "file");
    const bool loaded = isFile(file) && renderer_->open(file);
    currentFile_ = loaded ? file : std::string();
    Json::Value answer(Json::objectValue);
    answer["cmd"] = "rep-open";
    answer["ret"] = loaded ? 1 : 0;
    // The bridge matches the reply to its open by this id.
    if (command.isMember("id")) {
        answer["id"] = command["id"];
    }
    reply(answer);
}

void SlideCompanion::onShow(const Json::Value&)
{
    if (currentFile_.empty()) {
        std::fprintf(stderr, "SlideHand: f5 without an open presentation: ignored\n");
        return;
    }
    if (!renderer_->startShow(0)) {
        std::fprintf(stderr, "SlideHand: the show of %s cannot start\n", currentFile_.c_str());
    }
}

// The phone names slides as the images are numbered: 0 is the first.
void SlideCompanion::onGoto(const Json::Value& command)
{
    const Json::Value& value = command["slide"];
    if (!value.isInt()) {
        std::fprintf(stderr, "SlideHand: goto without a slide number: ignored\n");
        return;
    }
    const int slide = value.asInt();
    const int count = currentFile_.empty() ? 0 : renderer_->slideCount();
    if (slide < 0 || slide >= count) {
        std::fprintf(stderr, "SlideHand: goto %d outside the %d slides of the open presentation: ignored\n", slide,
                     count);
        return;
    }
    const bool moved = renderer_->showRunning() ? renderer_->gotoSlide(slide) : renderer_->startShow(slide);
    if (!moved) {
        std::fprintf(stderr, "SlideHand: goto %d failed\n", slide);
    }
}

void SlideCompanion::onGetImage(const Json::Value& command)
{
    const std::string dir = textOf(command, "dir");
    const std::string md5 = textOf(command, "md5");
    int count = 0;
    if (usableMd5(md5) && !dir.empty() && dir[0] == '/' && !currentFile_.empty()) {
        if (!isFolder(dir)) {
            ::mkdir(dir.c_str(), 0755);
        }
        if (isFolder(dir)) {
            count = renderer_->renderImages(currentFile_, dir, md5);
        }
    }
    Json::Value answer(Json::objectValue);
    answer["cmd"] = "rep-get-image";
    answer["ret"] = count;
    answer["md5"] = md5;
    reply(answer);
}

void SlideCompanion::reply(const Json::Value& object)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const std::string text = Json::writeString(builder, object) + "\n";
    const sockaddr_in to = loopback(bridgePort_);
    ::sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace siblings
