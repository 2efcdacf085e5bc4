// The whole path on the real program's stack: a phone on loopback connects,
// is ignored until it identifies, then moves the X pointer.
#include "LogCapture.h"
#include "net/MessageCatalogue.h"
#include "net/PeerFrame.h"
#include "net/PeerStack.h"

// gtest before X11: the X headers define macros (None, Bool) that break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace castora3;

namespace {

void sendFrame(int fd, const std::string& className, const Json::Value& inner) {
    const auto frame = buildFrame(className, inner, nullptr, 0);
    ASSERT_EQ(::send(fd, frame->getBuffer(), frame->getLen(), MSG_NOSIGNAL), static_cast<ssize_t>(frame->getLen()));
}

std::pair<int, int> pointer(Display* d) {
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

}  // namespace

TEST(PeerStack, APhoneDrivesThePointerOnlyOnceIdentified) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    LogCapture log;
    std::uint32_t address = 0;
    PeerStack stack;
    ASSERT_TRUE(stack.start(address)) << "no local address to bind";

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(37373);
    to.sin_addr.s_addr = address;
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    Json::Value move;
    move["action"] = 4;
    move["absolute"] = true;
    move["dx"] = 10;
    move["dy"] = 10;
    sendFrame(fd, msg::MsgMouseEvent, move);

    Json::Value info;
    info["mac"] = "02:00:00:00:00:01";
    sendFrame(fd, msg::MsgClientInfo, info);
    move["dx"] = 201.5;
    move["dy"] = 150.4;
    sendFrame(fd, msg::MsgMouseEvent, move);

    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    // Bounded wait for the phone's receiving thread; the assertion itself is not timed.
    for (int i = 0; i < 200 && pointer(d) != std::make_pair(202, 150); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(pointer(d), std::make_pair(202, 150));
    EXPECT_TRUE(log.has("has not identified: com.vantorel.qv.msg.MsgMouseEvent dropped"));
    XCloseDisplay(d);
    ::close(fd);
    stack.freeServer();
    stack.freeDispatcher();
}
