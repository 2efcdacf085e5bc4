// The program told to end (SIGTERM) while two phones watch the screen over
// their connections, a viewer watches the stream port, a file arrives in
// pieces and a link is being downloaded: it ends in its usual order with
// exit code 0. The sanitizer build runs this too, where a use after free, a
// race on freed memory or a leak fails it.
#include "ProgramRun.h"

#include "../net/PhoneClient.h"
#include "../reception/LoopbackHttpServer.h"
#include "net/MessageCatalogue.h"

#include <arpa/inet.h>

#include <atomic>
#include <memory>

namespace {

using namespace programrun;

constexpr std::uint16_t kPeerPort = 37373;
constexpr std::uint16_t kStreamPort = 37374;

// Reads everything a connection brings and counts the live pictures.
class Watcher {
public:
    // Connects to the given port using the address 127.0.0.2. phone_ is declared before reader_,
    // so it exists before the reader thread below starts using it.
    explicit Watcher(std::uint16_t port) : phone_(::inet_addr("127.0.0.2"), port)
    {
        // The reader thread owns all reads. It ends when next() gives no result or reports Closed,
        // and it counts only MsgLiveData messages.
        reader_ = std::thread([this] {
            PeerMessage m;
            for (;;) {
                const auto r = phone_.next(m, 60000);
                if (!r || *r == FrameReader::Result::Closed) return;
                if (*r == FrameReader::Result::Message && m.className == msg::MsgLiveData) ++pictures_;
            }
        });
    }
    // Shutting the socket down first ends a read the thread may be blocked in, so the join below
    // does not wait for next()'s 60000 timeout.
    ~Watcher()
    {
        ::shutdown(phone_.fd(), SHUT_RDWR);
        reader_.join();
    }
    PhoneClient& phone() { return phone_; }
    int pictures() const { return pictures_; }

private:
    PhoneClient phone_;
    // Atomic because the reader thread increments it while the test thread polls pictures().
    std::atomic<int> pictures_{0};
    std::thread reader_;
};

// Frames the JSON together with a raw byte payload and sends the whole frame as one string.
void sendWithPayload(PhoneClient& phone, const std::string& className, const Json::Value& inner,
                     const std::string& payload)
{
    auto frame = buildFrame(className, inner, payload.data(), payload.size());
    phone.sendRaw(std::string(reinterpret_cast<const char*>(frame->getBuffer()), frame->getLen()));
}

// Builds a JSON object from name/value pairs; a repeated name keeps its last value.
Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value v(Json::objectValue);
    for (const auto& [name, value] : members) v[name] = value;
    return v;
}

class ShutdownUnderLoad : public ProgramRun {};

TEST_F(ShutdownUnderLoad, EndsInOrderWhileStreamsTransfersAndDownloadsRun)
{
    LoopbackHttpServer web;
    // The header declares 100,000,000 bytes while the body given is only "first bytes", so the
    // download stays short of its declared length when the signal arrives.
    web.set("/slow.bin", {"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nfirst bytes", true});
    startProgram();
    ASSERT_TRUE(waitUntilUp()) << readFile(log());

    // Two watchers on the peer port act as the two phones: one identifies as admin, the other not.
    auto teacher = std::make_unique<Watcher>(kPeerPort);
    auto pupil = std::make_unique<Watcher>(kPeerPort);
    ASSERT_TRUE(teacher->phone().connected() && pupil->phone().connected());
    teacher->phone().send(msg::MsgClientInfo, object({{"mac", "teacher"}, {"admin", true}}));
    pupil->phone().send(msg::MsgClientInfo, object({{"mac", "pupil"}, {"admin", false}}));
    for (Watcher* w : {teacher.get(), pupil.get()}) w->phone().send(msg::MsgLive, object({{"action", 1}}));
    auto viewer = std::make_unique<Watcher>(kStreamPort);
    ASSERT_TRUE(viewer->phone().connected());

    PhoneClient& sender = teacher->phone();
    // The file is announced as 100,000,000 bytes, but the 16 pieces below carry only 16 × 65536 =
    // 1,048,576 bytes, so the transfer is still in progress at shutdown.
    sender.send(msg::MsgFile,
                object({{"action", 1}, {"fileId", 1}, {"fileName", "lesson.bin"}, {"fileSize", 100000000}}));
    for (int i = 0; i < 16; ++i)
        sendWithPayload(sender, msg::MsgFile, object({{"action", 2}, {"fileId", 1}}), std::string(65536, 'f'));
    sender.send(msg::MsgOpenURL, object({{"resType", 0}, {"url", web.url("/slow.bin")}}));

    // Waits until every watcher has at least three pictures, so all three streams are running
    // before the signal. On failure it prints the three counts.
    ASSERT_TRUE(eventually([&] {
        return teacher->pictures() >= 3 && pupil->pictures() >= 3 && viewer->pictures() >= 3;
    })) << "pictures: " << teacher->pictures() << ", " << pupil->pictures() << ", " << viewer->pictures();

    ASSERT_EQ(::kill(program, SIGTERM), 0);
    // waitForEnd gives -1 while the program has not ended.
    const int status = waitForEnd();
    ASSERT_NE(status, -1) << "still running";
    // WIFEXITED rules out an end by a signal; the exit code must then be 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\n" << errors();
    // Any sanitizer report in the error output fails the test, even after a clean exit code.
    for (const char* fault : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(errors().find(fault), std::string::npos) << errors();
    EXPECT_EQ(shutdownLinesIn(log()), shutdownOrder()) << readFile(log());
    // After the exit, no process may remain whose command line mentions this test's home folder;
    // it is polled with a limit of 10.
    EXPECT_TRUE(eventually([&] { return processesMentioning(home.root.string()).empty(); }, 10))
        << describe(processesMentioning(home.root.string()));
}

}  // namespace
