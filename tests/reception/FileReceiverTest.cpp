// The file flow of MsgFile (begin, chunks, finish, cancel, check) and links
// to the PC's own web server, against a temporary document folder.
#include "net/FileReceiver.h"

#include "../net/LogCapture.h"
#include "TempFolder.h"
#include "net/MessageCatalogue.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <sstream>

#include <functional>
#include <string>
#include <vector>

using namespace castora3;
namespace fs = std::filesystem;

namespace {

// Drives FileReceiver through begin, chunk, finish, cancel and check calls, then inspects the Recv
// subfolder of a temporary document folder. The fixture's ReceptionEnv records side effects
// instead of performing them: scheduled jobs queue in jobs, opened paths collect in opened, and
// replies to phones collect in sent. Tests run the queued jobs before checking opened, so whatever
// the receiver defers through schedule has happened by then. FileRoutesTest reuses the same
// environment but reaches the receiver through ActHandler::handleMessage, as the dispatcher would.
constexpr SessionId kPhone = 7;
// A second session, used to show that a file begun by kPhone can't be written to or finished from
// another session.
constexpr SessionId kOtherPhone = 8;

class FileReceiverTest : public ::testing::Test {
protected:
    LogCapture log;
    TempFolder doc;
    std::vector<std::function<void()>> jobs;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, Json::Value>> sent;

    ReceptionEnv env()
    {
        ReceptionEnv e;
        e.docDir = [this] { return doc.str(); };
        e.ownAddress = [] { return std::string("10.0.0.1"); };
        e.schedule = [this](std::function<void()> job) {
            jobs.push_back(std::move(job));
            return true;
        };
        e.sendToPhones = [this](const std::string& c, const Json::Value& v) { sent.emplace_back(c, v); };
        e.openFile = [this](const std::string& path) { opened.push_back(path); };
        return e;
    }

    // Runs queued jobs in first-in order until none remain. A job that schedules more is handled
    // in the same call because the loop checks jobs again.
    void runJobs()
    {
        while (!jobs.empty()) {
            // The job is moved out and erased before it runs, so a push_back made inside it can't
            // invalidate the running job.
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
    }

    // Where a received file of this name is expected: the document folder's Recv subfolder.
    fs::path recv(const std::string& name) const { return doc.path() / "Recv" / name; }

    static void write(FileReceiver& r, SessionId s, std::int64_t id, const std::string& data)
    {
        // The string's bytes are the chunk payload and its size is the chunk length.
        r.writeFileChunk(s, id, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    }
};

TEST_F(FileReceiverTest, FileLandsInRecvAndIsOpenedOnFinish)
{
    FileReceiver r(env());
    // Path parts and both kinds of slash are stripped, so only x.exe is kept. The declared length
    // is 9, but only 6 bytes follow.
    ASSERT_TRUE(r.beginFile(kPhone, "../../outside/dir\\x.exe", 1, 9));
    write(r, kPhone, 1, "abc");
    write(r, kPhone, 1, "def");
    r.finishFile(kPhone, 1);
    runJobs();

    EXPECT_EQ(readAll(recv("x.exe")), "abcdef");
    // Nothing appears beside the temporary folder, so the ../.. parts were dropped rather than
    // followed.
    EXPECT_FALSE(fs::exists(doc.path().parent_path() / "outside"));
    EXPECT_EQ(opened, std::vector<std::string>{recv("x.exe").string()});
    // The mismatch is logged once, as the declared length followed by the bytes written.
    EXPECT_EQ(log.count("file len:9, write: 6"), 1);
}

TEST_F(FileReceiverTest, UnknownIdsAndOtherSessionsReachNothing)
{
    FileReceiver r(env());
    // A chunk and a finish for id 99, which was never begun, are ignored.
    write(r, kPhone, 99, "lost");
    r.finishFile(kPhone, 99);

    ASSERT_TRUE(r.beginFile(kPhone, "mine.txt", 1, 4));
    // A session other than the one that began id 1 can neither add bytes nor finish it, so only
    // kPhone's "ok" ends up in the file.
    write(r, kOtherPhone, 1, "intruder");
    r.finishFile(kOtherPhone, 1);
    write(r, kPhone, 1, "ok");
    r.finishFile(kPhone, 1);
    runJobs();

    EXPECT_EQ(readAll(recv("mine.txt")), "ok");
    EXPECT_EQ(opened, std::vector<std::string>{recv("mine.txt").string()});
}

TEST_F(FileReceiverTest, CancelledFileStaysOnDiskUnopened)
{
    FileReceiver r(env());
    ASSERT_TRUE(r.beginFile(kPhone, "part.jpg", 3, 100));
    write(r, kPhone, 3, "half");
    // Cancel closes the file without opening it. The later finish for the same id finds nothing
    // and opens nothing, and the bytes already written stay on disk.
    r.cancelFile(kPhone, 3);
    r.finishFile(kPhone, 3);
    runJobs();

    EXPECT_EQ(readAll(recv("part.jpg")), "half");
    EXPECT_TRUE(opened.empty());
}

TEST_F(FileReceiverTest, SecondBeginClosesTheFirstFileAndStartsEmpty)
{
    FileReceiver r(env());
    ASSERT_TRUE(r.beginFile(kPhone, "first.txt", 5, 10));
    write(r, kPhone, 5, "123");
    write(r, kPhone, 5, "456");
    // Beginning id 5 again while first.txt is open closes first.txt, logging its mismatch of 10
    // against 6, and starts second.txt with no bytes.
    ASSERT_TRUE(r.beginFile(kPhone, "second.txt", 5, 20));
    EXPECT_EQ(log.count("file len:10, write: 6"), 1);
    EXPECT_EQ(readAll(recv("first.txt")), "123456");
    EXPECT_EQ(readAll(recv("second.txt")), "");

    // A cancelled entry that is begun again is a fresh file that opens normally.
    r.cancelFile(kPhone, 5);
    ASSERT_TRUE(r.beginFile(kPhone, "third.txt", 5, 1));
    write(r, kPhone, 5, "x");
    r.finishFile(kPhone, 5);
    runJobs();
    EXPECT_EQ(opened, std::vector<std::string>{recv("third.txt").string()});
}

TEST_F(FileReceiverTest, RefusedReopenDoesNotOpenThePreviousFile)
{
    FileReceiver r(env());
    ASSERT_TRUE(r.beginFile(kPhone, "old.txt", 2, 1));
    write(r, kPhone, 2, "o");
    // "dir/.." leaves no usable last component, so it is refused. The refusal also ends the old
    // entry: the later chunk and finish for id 2 add nothing and open nothing.
    EXPECT_FALSE(r.beginFile(kPhone, "dir/..", 2, 1));
    write(r, kPhone, 2, "more");
    r.finishFile(kPhone, 2);
    runJobs();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(readAll(recv("old.txt")), "o");
}

TEST_F(FileReceiverTest, WriteErrorKeepsTheFileUnopened)
{
    // A file size limit stands in for a full disk: writes past it fail.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    // The soft limit is 1 << 16, which is 64 KiB.
    tight.rlim_cur = 1 << 16;
    // SIGXFSZ is ignored before the limit is set, so a write past the limit fails with an error
    // instead of ending the test process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    FileReceiver r(env());
    ASSERT_TRUE(r.beginFile(kPhone, "full.bin", 4, 1 << 20));
    // A chunk of 1 << 17 bytes (128 KiB) is twice the limit, so the write fails partway.
    write(r, kPhone, 4, std::string(1 << 17, 'z'));
    r.finishFile(kPhone, 4);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    runJobs();
    EXPECT_TRUE(opened.empty());
}

TEST_F(FileReceiverTest, ReceivedFileIsNeverExecutable)
{
    writeAll(recv("tool"), "old");
    // The old file has every execute bit set before the receiver overwrites it.
    fs::permissions(recv("tool"), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    FileReceiver r(env());
    ASSERT_TRUE(r.beginFile(kPhone, "tool", 1, 3));
    write(r, kPhone, 1, "new");
    r.finishFile(kPhone, 1);
    struct stat info {};
    ASSERT_EQ(::stat(recv("tool").c_str(), &info), 0);
    // 0111 masks the owner, group and other execute bits; all of them must be clear after the
    // finish, whatever mode the old file had.
    EXPECT_EQ(info.st_mode & 0111, 0u);
}

// Links planted in "Recv" are replaced by the received files, never written
// through: what they point at outside the folder stays as it was, and a
// dangling one creates nothing there. A "Recv" that is itself a link is refused.
TEST_F(FileReceiverTest, LinksInRecvAreReplacedNotFollowed)
{
    TempFolder outside;
    writeAll(outside.path() / "target", "keep");
    fs::create_directories(outside.path() / "autostart");
    fs::create_directories(doc.path() / "Recv");
    // a.txt points at an existing file outside the folder. x.desktop dangles into an outside
    // autostart folder where nothing exists yet.
    fs::create_symlink(outside.path() / "target", recv("a.txt"));
    fs::create_symlink(outside.path() / "autostart" / "x.desktop", recv("x.desktop"));

    FileReceiver r(env());
    const std::pair<const char*, std::string> files[] = {{"a.txt", "from the phone"}, {"x.desktop", "[Desktop Entry]"}};
    std::int64_t id = 1;
    for (const auto& [name, content] : files) {
        ASSERT_TRUE(r.beginFile(kPhone, name, id, static_cast<std::int64_t>(content.size())));
        write(r, kPhone, id, content);
        r.finishFile(kPhone, id);
        ++id;
    }
    runJobs();
    EXPECT_EQ(readAll(outside.path() / "target"), "keep");
    // symlink_status is used so that even a dangling link left at that spot would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside.path() / "autostart" / "x.desktop")));
    for (const auto& [name, content] : files) {
        // symlink_status doesn't follow links, so this passes only if each link was replaced by a
        // regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(recv(name)))) << name;
        EXPECT_EQ(readAll(recv(name)), content) << name;
    }
    EXPECT_EQ(opened.size(), 2u);

    TempFolder linkedDoc;
    fs::create_symlink(outside.path(), linkedDoc.path() / "Recv");
    ReceptionEnv linked = env();
    // Only docDir differs from the fixture's environment. Here Recv itself is a link to the
    // outside folder.
    linked.docDir = [&] { return linkedDoc.str(); };
    FileReceiver refusing(linked);
    EXPECT_FALSE(refusing.beginFile(kPhone, "b.txt", 9, 1));
    EXPECT_FALSE(fs::exists(outside.path() / "b.txt"));
}

TEST_F(FileReceiverTest, CheckOpensAMatchingFileOrAsksThePhonesForIt)
{
    writeAll(recv("held.jpg"), "abc");  // md5 900150983cd24fb0d6963f7d28e17f72
    FileReceiver r(env());
    // Each case sends an action 4 check for sub/held.jpg, whose path part is dropped, so it is
    // compared with the held file. Upper- and lower-case hex both match. A missing, empty or
    // different md5 makes the receiver ask the phones instead.
    const struct {
        const char* md5;  // nullptr: no "md5" member
        bool opens;
    } cases[] = {
        {"900150983CD24FB0D6963F7D28E17F72", true},
        {"900150983cd24fb0d6963f7d28e17f72", true},
        {nullptr, false},
        {"", false},
        {"00000000000000000000000000000000", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        sent.clear();
        Json::Value request;
        request["action"] = 4;
        request["fileId"] = Json::Int64(12);
        request["fileName"] = "sub/held.jpg";
        if (c.md5) request["md5"] = c.md5;
        r.checkFileJob(request);
        runJobs();
        if (c.opens) {
            EXPECT_EQ(opened, std::vector<std::string>{recv("held.jpg").string()}) << c.md5;
            EXPECT_TRUE(sent.empty());
        } else {
            EXPECT_TRUE(opened.empty());
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].first, msg::MsgFile);
            // The reply is the request unchanged except that action is set to -1, and it is sent
            // under the MsgFile class.
            Json::Value expected = request;
            expected["action"] = -1;
            EXPECT_EQ(sent[0].second, expected);
        }
    }
}

TEST_F(FileReceiverTest, OwnLinksOpenFromTheDocumentFolder)
{
    FileReceiver r(env());
    r.handleLink("http://10.0.0.1:27272/Recv/a.jpg");
    // The host matches ownAddress, but the decoded .. parts climb out of the document folder, so
    // this link is refused and only a.jpg is opened.
    r.handleLink("http://10.0.0.1:27272/Recv/%2e%2e/%2e%2e/etc/passwd");
    runJobs();
    EXPECT_EQ(opened, std::vector<std::string>{recv("a.jpg").string()});
}

// The routes as the dispatcher calls them: fields read by the field rules,
// the chunk's payload, and the controlling phone's departure.
class FileRoutesTest : public FileReceiverTest {
protected:
    std::unique_ptr<ActHandler> dispatcher;

    // Every session counts as admin and identified, so no message is refused for lack of rights.
    // install puts the file routes on the dispatcher with the fixture's environment.
    void SetUp() override
    {
        ActHandler::Context ctx;
        ctx.isAdmin = [](SessionId) { return true; };
        ctx.isIdentified = [](SessionId) { return true; };
        ctx.docDir = [this] { return doc.str(); };
        dispatcher = std::make_unique<ActHandler>(std::move(ctx));
        FileReceiver::install(*dispatcher, env());
    }

    // Parses json as the message's inner object and delivers payload as its binary part, always
    // from kPhone.
    void sendFile(const std::string& json, const std::string& payload = {})
    {
        Json::Value inner;
        std::istringstream(json) >> inner;
        dispatcher->handleMessage(payload.data(), msg::MsgFile, inner, payload.size(), kPhone);
    }
    // Sends a MsgOpenURL with no binary payload.
    void sendUrl(int resType, const std::string& url)
    {
        Json::Value inner;
        inner["resType"] = resType;
        inner["url"] = url;
        dispatcher->handleMessage(nullptr, msg::MsgOpenURL, inner, 0, kPhone);
    }
};

TEST_F(FileRoutesTest, MessagesDriveTheFileFlow)
{
    // Action 1 begins, 2 writes and 0 finishes. A fileId of the wrong type ([77]) drops its chunk,
    // and the unknown action 9 is ignored, so the file holds only "hello".
    sendFile(R"({"action":1,"fileId":77,"fileName":"a/b.txt","fileSize":5})");
    sendFile(R"({"action":2,"fileId":77})", "hello");
    sendFile(R"({"action":2,"fileId":[77]})", "dropped");
    sendFile(R"({"action":9,"fileId":77})", "ignored");
    sendFile(R"({"action":0,"fileId":77})");
    runJobs();
    EXPECT_EQ(readAll(recv("b.txt")), "hello");
    EXPECT_EQ(opened, std::vector<std::string>{recv("b.txt").string()});

    opened.clear();
    // Action 4 is the check. With no md5 given and no c.txt held, the phones are asked for file 78
    // with action -1.
    sendFile(R"({"action":4,"fileId":78,"fileName":"c.txt"})");
    runJobs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second["action"].asInt(), -1);
    EXPECT_EQ(sent[0].second["fileId"].asInt(), 78);
}

TEST_F(FileRoutesTest, ControllerLeavingClosesEveryFile)
{
    sendFile(R"({"action":1,"fileId":1,"fileName":"open.txt","fileSize":9})");
    sendFile(R"({"action":2,"fileId":1})", "before");
    // clear is the controlling phone's departure: every open file is closed, so the later chunk
    // and finish for id 1 write nothing and open nothing.
    dispatcher->clear();
    sendFile(R"({"action":2,"fileId":1})", "after");
    sendFile(R"({"action":0,"fileId":1})");
    runJobs();
    EXPECT_EQ(readAll(recv("open.txt")), "before");
    EXPECT_TRUE(opened.empty());
}

TEST_F(FileRoutesTest, LinksOfEitherResourceTypeOnly)
{
    writeAll(recv("a.jpg"), "pic");
    sendUrl(0, "http://10.0.0.1:27272/Recv/a.jpg");
    sendUrl(1, "http://10.0.0.1:27272/Recv/a.jpg");
    sendUrl(2, "http://10.0.0.1:27272/Recv/a.jpg");
    runJobs();
    // resType 0 and 1 each open a.jpg; resType 2 isn't handled as a file link, so there are two
    // opens.
    EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
