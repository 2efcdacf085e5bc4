// Downloads from a loopback HTTP server: what is kept, what leaves nothing
// behind, and links that must never be fetched.
#include "net/FileReceiver.h"
#include "net/HttpDownload.h"

#include "../net/LogCapture.h"
#include "LoopbackHttpServer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

using namespace castora3;
namespace fs = std::filesystem;

namespace {

// Lists the entry names in a folder, or none when the folder does not exist. Tests use this to
// show that nothing, not even a Recv folder, was created.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(HttpDownload, SuccessfulBodyIsStoredUnderItsName)
{
    LoopbackHttpServer server;
    server.set("/pic.jpg", LoopbackHttpServer::ok("picture bytes"));
    TempFolder dir;
    const auto path = dir.path() / "pic.jpg";
    EXPECT_TRUE(httpDownload(server.url("/pic.jpg"), path.string()));
    EXPECT_EQ(readAll(path), "picture bytes");
    // Only the finished file remains, so no partial or temporary file was left.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"pic.jpg"});
}

TEST(HttpDownload, FailuresLeaveTheFinishedFileAlone)
{
    LoopbackHttpServer server;
    // The routes cover five failures: 404, 500, a redirect, an empty body, and a body cut short.
    // The short body announces 100 bytes but sends the 7 bytes of "partial".
    server.set("/missing", LoopbackHttpServer::ok("error page", "404 Not Found"));
    server.set("/broken", LoopbackHttpServer::ok("error page", "500 Internal Server Error"));
    server.set("/moved", {"HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 5\r\n"
                          "Connection: close\r\n\r\nmoved"});
    server.set("/target", LoopbackHttpServer::ok("redirected body"));
    server.set("/empty", LoopbackHttpServer::ok(""));
    server.set("/short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\npartial"});

    for (const char* route : {"/missing", "/broken", "/moved", "/empty", "/short"}) {
        TempFolder dir;
        const auto path = dir.path() / "keep.txt";
        // A file already at the target path must survive each failed download unchanged.
        writeAll(path, "finished earlier");
        EXPECT_FALSE(httpDownload(server.url(route), path.string())) << route;
        EXPECT_EQ(readAll(path), "finished earlier") << route;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"keep.txt"}) << route;
    }
    const auto asked = server.requested();
    // Redirects are not followed: /target is never requested.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/target"), 0);
}

TEST(HttpDownload, OnlyHttpAndHttpsAreFetched)
{
    TempFolder dir;
    writeAll(dir.path() / "src.txt", "local secret");
    // The file, ftp and gopher schemes and a bare path are all refused before any output file is
    // created.
    for (const std::string& url : {"file://" + (dir.path() / "src.txt").string(), std::string("ftp://127.0.0.1/x"),
                                  std::string("gopher://127.0.0.1/x"), std::string("/plain/path")}) {
        const auto path = dir.path() / "out.txt";
        EXPECT_FALSE(fetchToFile(url, path.string()).ok) << url;
        EXPECT_FALSE(fs::exists(path)) << url;
    }
}

// The fixture feeds FileReceiver a temporary documents folder and runs scheduled jobs inline. It
// drops messages to phones and records which paths get opened.
class LinkDownloadTest : public ::testing::Test {
protected:
    LogCapture log;
    LoopbackHttpServer server;
    TempFolder doc;
    std::mutex lock;
    std::vector<std::string> opened;

    ReceptionEnv env()
    {
        ReceptionEnv e;
        e.docDir = [this] { return doc.str(); };
        e.ownAddress = [] { return std::string("127.0.0.2"); };
        // Runs the job at once and reports it as scheduled.
        e.schedule = [](std::function<void()> job) {
            job();
            return true;
        };
        e.sendToPhones = [](const std::string&, const Json::Value&) {};
        // The mutex is needed because downloads run on threads made by the thread starter, and
        // openFile may be called from them.
        e.openFile = [this](const std::string& path) {
            std::lock_guard<std::mutex> guard(lock);
            opened.push_back(path);
        };
        return e;
    }
    // Received links are saved under Recv in the documents folder.
    fs::path recv(const std::string& name) const { return doc.path() / "Recv" / name; }
};

TEST_F(LinkDownloadTest, LinkIsSavedUnderItsDecodedNameAndOpened)
{
    // %20 must be decoded to a space, and the extension's case is kept.
    server.set("/pics/my%20photo.JPG", LoopbackHttpServer::ok("jpeg"));
    FileReceiver receiver(env());
    receiver.handleLink(server.url("/pics/my%20photo.JPG"));
    // The results are read only after all downloads have finished.
    receiver.waitDownloads();
    EXPECT_EQ(readAll(recv("my photo.JPG")), "jpeg");
    EXPECT_EQ(opened, std::vector<std::string>{recv("my photo.JPG").string()});
}

TEST_F(LinkDownloadTest, FailedOrForeignLinksOpenNothing)
{
    FileReceiver receiver(env());
    const std::string missing = server.url("/gone.jpg");
    receiver.handleLink(missing);
    receiver.handleLink("file:///etc/hostname");
    receiver.waitDownloads();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(filesIn(doc.path() / "Recv").empty());
    // The refused scheme is logged exactly once.
    EXPECT_EQ(log.count("curl_easy_perform failed: file:///etc/hostname, err:1"), 1);
}

// A download whose thread the system refuses is dropped with a log line;
// the next link is fetched as usual.
TEST_F(LinkDownloadTest, ALinkWhoseThreadCannotStartIsDroppedAndTheNextIsFetched)
{
    server.set("/a.png", LoopbackHttpServer::ok("png"));
    std::atomic<bool> refuse{true};
    // Replaces how threads are started. Throwing EAGAIN imitates the system refusing a new thread.
    bedrock::setThreadStarter([&](std::function<void()> body) {
        if (refuse) throw std::system_error(EAGAIN, std::generic_category(), "thread");
        return std::thread(std::move(body));
    });
    FileReceiver receiver(env());
    receiver.handleLink(server.url("/a.png"));
    // The switch between the two calls relies on handleLink asking for its thread before it
    // returns.
    refuse = false;
    receiver.handleLink(server.url("/a.png"));
    receiver.waitDownloads();
    // Restores the normal starter so later tests are not affected.
    bedrock::setThreadStarter(nullptr);
    EXPECT_EQ(log.count("cannot start a thread to download " + server.url("/a.png") + ": link dropped"), 1);
    // Only the second link was fetched and opened.
    EXPECT_EQ(opened, std::vector<std::string>{recv("a.png").string()});
}

TEST_F(LinkDownloadTest, ShutdownCancelsADownloadInProgress)
{
    // The response announces 1000000 bytes but sends only a few, so the download cannot finish by
    // itself.
    server.set("/slow.bin", {"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst bytes", true});
    {
        FileReceiver receiver(env());
        receiver.handleLink(server.url("/slow.bin"));
        // Waits until the server has stalled, so the receiver is destroyed mid-download.
        server.waitStalled();
    }  // the receiver goes as at shutdown: its download must end, not wait for the body
    // A cancelled download neither opens anything nor leaves a partial file.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(filesIn(doc.path() / "Recv").empty());
}

}  // namespace
