// FileReceiver: takes the files phones send in pieces (MsgFile) and the links
// they send (MsgOpenURL) into "<document folder>/Recv", then opens what
// arrived. Installed on the dispatcher as the routes of those two classes.
#pragma once

#include "net/ActHandler.h"
#include "net/HttpDownload.h"
#include "net/SessionId.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace castora3 {

struct ReceptionEnv {
    std::function<std::string()> docDir;
    std::function<std::string()> ownAddress;  // the peer server's dotted address
    // Queues a job on the program's pool; false when it was refused.
    std::function<bool(std::function<void()>)> schedule;
    // A message to every session.
    std::function<void(const std::string& className, const Json::Value& inner)> sendToPhones;
    // openReceivedFile with the program's targets.
    std::function<void(const std::string& path)> openFile;
    DownloadOptions download;
};

class FileReceiver : public std::enable_shared_from_this<FileReceiver> {
public:
    // The program's environment: getDocDir, the published peer server, the
    // application's pool and the real open targets.
    static ReceptionEnv standardEnv();
    // Routes MsgFile and MsgOpenURL to a new receiver and closes its files
    // when the controlling phone goes. The routes keep it alive; when the
    // dispatcher is freed, downloads still running are cancelled.
    static std::shared_ptr<FileReceiver> install(ActHandler& dispatcher, ReceptionEnv env);

    explicit FileReceiver(ReceptionEnv env);
    ~FileReceiver();  // cancels the downloads and waits for their threads
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    void onFile(const RoutedMessage& message, FieldReader& fields);
    void onOpenUrl(const RoutedMessage& message, FieldReader& fields);

    // A file is named by its session and the phone's file id.
    bool beginFile(SessionId session, const std::string& name, std::int64_t id, std::int64_t size);
    void writeFileChunk(SessionId session, std::int64_t id, const std::uint8_t* data, std::size_t length);
    void finishFile(SessionId session, std::int64_t id);
    void cancelFile(SessionId session, std::int64_t id);
    void closeAllFiles();
    // Pool job: opens the file already in "Recv" when its md5 matches,
    // otherwise asks the phones to send it (the request with action -1).
    void checkFileJob(const Json::Value& request);
    void handleLink(const std::string& url);

    // Waits for the downloads started so far (tests).
    void waitDownloads();

private:
    // Written under a temporary name in "Recv" and renamed over its own name
    // when closed, so that a link already there is replaced, never written
    // through; "Recv" itself is opened without following a link.
    struct ReceivedFile {
        std::FILE* file = nullptr;
        int folder = -1;       // "Recv" while the file is open
        std::string tempName;  // in folder
        std::int64_t expectedSize = 0;
        std::int64_t bytesWritten = 0;
        std::string fullPath;
        std::string name;
        bool writeFailed = false;  // a chunk, the final flush or the rename failed
        bool cancelled = false;

        bool open(const std::string& folder, const std::string& fileName, std::int64_t size);
        void write(const std::uint8_t* data, std::size_t length);
        void close();  // puts what arrived in place under its name
    };
    using FileKey = std::pair<SessionId, std::int64_t>;

    struct Download {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::string recvFolder() const;
    void queueOpen(const std::string& path);
    void startDownload(const std::string& url);
    void downloadUrl(const std::string& url);
    void reapDownloads();  // with downloadsLock_ held

    ReceptionEnv env_;
    std::atomic<bool> cancelDownloads_{false};

    // Leaf locks: neither is held while the other is taken or while a job
    // is queued or a message sent.
    std::mutex fileLock_;  // guards files_ and every file operation
    std::map<FileKey, ReceivedFile> files_;
    std::mutex downloadsLock_;  // guards downloads_
    std::vector<Download> downloads_;
};

}  // namespace castora3
