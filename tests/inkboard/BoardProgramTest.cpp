// The whiteboard in the real program, driven by a phone on loopback: opening
// the board reports it open once, a photo the phone sends lands on the
// board, and the controlling phone's departure clears and hides it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

// After Qt: X11's headers define names Qt uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>

#include <csignal>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <thread>

#include "../app/TestHome.h"
#include "../net/PhoneClient.h"
#include "bedrock/Bedrock.h"
#include "platform/Profile.h"
#include "net/MessageCatalogue.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBoardBackground = 0x2D4543;  // the default background, as RGB

// Waits for what another process does; the bound only keeps a broken
// program from hanging the run.
bool eventually(const std::function<bool()>& done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string redPng()
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(0xFFFF0000);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class RootPixels {
public:
    RootPixels() : display_(XOpenDisplay(nullptr)) {}
    ~RootPixels()
    {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }
    std::uint32_t pixel(int x, int y) const
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    std::pair<int, int> centre() const { return {DisplayWidth(display_, 0) / 2, DisplayHeight(display_, 0) / 2}; }

private:
    Display* display_;
};

class Phone {
public:
    Phone() : address_(inet_addr("127.0.0.2")) {}
    bool connect()
    {
        return eventually([&] {
            client_ = std::make_unique<PhoneClient>(address_, 37373);
            return client_->connected();
        });
    }
    void identify()
    {
        Json::Value info;
        info["mac"] = "02:00:00:00:00:42";
        client_->send(msg::MsgClientInfo, info);
    }
    void board(int action)
    {
        Json::Value inner;
        inner["action"] = action;
        client_->send(msg::MsgDrawingBoard, inner);
    }
    void sendFile(const std::string& name, const std::string& bytes)
    {
        Json::Value begin;
        begin["action"] = 1;
        begin["fileId"] = 7;
        begin["fileName"] = name;
        begin["fileSize"] = Json::Int64(bytes.size());
        client_->send(msg::MsgFile, begin);
        Json::Value chunk;
        chunk["action"] = 2;
        chunk["fileId"] = 7;
        const auto frame = buildFrame(msg::MsgFile, chunk, bytes.data(), bytes.size());
        client_->sendRaw(std::string(reinterpret_cast<const char*>(frame->getBuffer()), frame->getLen()));
        Json::Value finish;
        finish["action"] = 0;
        finish["fileId"] = 7;
        client_->send(msg::MsgFile, finish);
    }
    // The "state" values of the board reports read until one equal to until.
    std::vector<int> boardStatesUntil(int until)
    {
        std::vector<int> states;
        for (;;) {
            const PeerMessage m = client_->nextMessage(20000);
            if (m.className.empty()) return states;
            if (m.className != msg::MsgDrawingBoardState) continue;
            states.push_back(m.inner["state"].asInt());
            if (states.back() == until) return states;
        }
    }
    // A left click at a point of the screen, injected by the program.
    void click(int x, int y)
    {
        Json::Value inner;
        inner["action"] = 1;
        inner["absolute"] = true;
        inner["dx"] = x;
        inner["dy"] = y;
        client_->send(msg::MsgMouseEvent, inner);
    }
    void editText(const std::string& content)
    {
        Json::Value inner;
        inner["content"] = content;
        client_->send(msg::MsgEditText, inner);
    }
    // Reads messages until one of that class comes (or none for 20 s).
    bool waitFor(const char* className)
    {
        for (;;) {
            const PeerMessage m = client_->nextMessage(20000);
            if (m.className.empty()) return false;
            if (m.className == className) return true;
        }
    }
    void leave() { client_.reset(); }

private:
    std::uint32_t address_;
    std::unique_ptr<PhoneClient> client_;
};

class BoardProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.apply();
        bin = home.root / "bin";
        fs::create_directories(bin);
        for (const auto& entry : fs::directory_iterator(CASTORA_BIN_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name == "Castora3" || name == "lm.pd" || name == "language" || name.find(".so") != std::string::npos)
                fs::copy(entry.path(), bin / name, fs::copy_options::recursive);
        }
        plat::Profile profile((home.root / "config" / "Vantorel" / "Castora3.ini").string());
        profile.writeInt("DBG", "on", 1);
        profile.writeInt("DBG", "file", 1);
        program = bedrock::simpleShellExecute((bin / "Castora3").string(), bin.string(), {}, false);
        ASSERT_FALSE(program.empty());
        // Phones are served once the main dialog runs (it records its window).
        ASSERT_TRUE(eventually([] { return bedrock::getCurrentUserRegInt("Vantorel/Castora3/SET", "MAINWND") != 0; }));
    }
    void TearDown() override
    {
        if (!program.empty()) {
            ::kill(program.pid(), SIGTERM);
            if (!waitForEvent(program, 30000)) ::kill(program.pid(), SIGKILL);
        }
        if (HasFailure()) {
            std::ifstream log(bin / "Castora3.log");
            std::cerr << "--- program log ---\n" << log.rdbuf() << "\n";

        }
        fs::remove_all(home.root);
    }

    TestHome home{"board-program-test"};
    fs::path bin;
    bedrock::ProcessHandle program;
};

}  // namespace

TEST_F(BoardProgramTest, APhoneOpensTheBoardSendsAPhotoAndItsDepartureClearsIt)
{
    RootPixels screen;
    ASSERT_TRUE(screen.open());
    const auto [cx, cy] = screen.centre();

    Phone phone;
    ASSERT_TRUE(phone.connect());
    phone.identify();
    // Identified, the phone is told the board is closed.
    EXPECT_EQ(phone.boardStatesUntil(0), (std::vector<int>{0}));

    phone.board(1);
    phone.board(1);  // already open: no second report
    phone.board(0);
    EXPECT_EQ(phone.boardStatesUntil(0), (std::vector<int>{1, 0}));

    phone.board(1);
    EXPECT_EQ(phone.boardStatesUntil(1), (std::vector<int>{1}));
    phone.sendFile("photo.png", redPng());
    EXPECT_TRUE(eventually([&] { return screen.pixel(cx, cy) == kRed; })) << std::hex << screen.pixel(cx, cy);

    // The controlling phone goes: the board is cleared and hidden.
    phone.leave();
    EXPECT_TRUE(eventually([&] { return screen.pixel(cx, cy) != kRed; }));

    // The next phone may still hear of that hide: only its open is counted.
    Phone next;
    ASSERT_TRUE(next.connect());
    next.identify();
    EXPECT_EQ(next.boardStatesUntil(0).back(), 0);
    next.board(1);
    const std::vector<int> states = next.boardStatesUntil(1);
    EXPECT_EQ(std::count(states.begin(), states.end(), 1), 1);
    EXPECT_TRUE(eventually([&] { return screen.pixel(cx, cy) == kBoardBackground; })) << std::hex << screen.pixel(cx, cy);
}

// The teacher's phone picks the text tool on the toolbar and clicks the
// board: the board asks the phone for text, and the text it sends is drawn
// where the box opened.
TEST_F(BoardProgramTest, APhoneClicksATextBoxOpenAndItsTextLandsOnTheBoard)
{
    RootPixels screen;
    ASSERT_TRUE(screen.open());
    const auto [cx, cy] = screen.centre();
    Phone phone;
    ASSERT_TRUE(phone.connect());
    phone.identify();
    phone.board(1);
    ASSERT_EQ(phone.boardStatesUntil(1).back(), 1);
    ASSERT_TRUE(eventually([&] { return screen.pixel(cx, cy) == kBoardBackground; }));

    // The toolbar: 56 high at the bottom of an 800-high screen, 848 wide,
    // centred; the text button is the eighth, 394 pixels in, 44 wide.
    const int barLeft = (cx * 2 - 848) / 2, barTop = cy * 2 - 56;
    const auto white = [](std::uint32_t p) { return ((p >> 16) & 0xFF) > 240 && ((p >> 8) & 0xFF) > 240 && (p & 0xFF) > 240; };
    // The bar is a window of its own: clicks wait until it is on the screen.
    // (Between the redo and the select buttons the bar is bare.)
    ASSERT_TRUE(eventually([&] { return white(screen.pixel(barLeft + 225, barTop + 28)); }));
    phone.click(barLeft + 394 + 22, barTop + 7 + 22);
    // The text tool is chosen once its button shows the highlight.
    ASSERT_TRUE(eventually([&] {
        const std::uint32_t p = screen.pixel(barLeft + 394 + 1, barTop + 7 + 1);
        return ((p >> 16) & 0xFF) > 240 && ((p >> 8) & 0xFF) < 200;
    }));
    const int x = cx - 200, y = cy - 100;
    const auto darkPixels = [&] {
        int dark = 0;
        for (int dy = 0; dy < 40; dy += 2)
            for (int dx = 0; dx < 120; dx += 2) {
                const std::uint32_t p = screen.pixel(x + dx, y + dy);
                dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 60;
            }
        return dark;
    };
    EXPECT_EQ(darkPixels(), 0);
    phone.click(x, y);
    ASSERT_TRUE(phone.waitFor(msg::MsgEditText)) << "the board asks the phone for its text";
    phone.editText("Hello");
    EXPECT_TRUE(eventually([&] { return darkPixels() > 10; })) << "black text on the board";
}
