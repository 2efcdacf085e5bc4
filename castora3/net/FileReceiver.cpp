// Receives files in pieces and links from the phones; slow work (opening,
// checksums) goes to the pool, each download to a thread of its own.
#include "net/FileReceiver.h"

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/MessageCatalogue.h"
#include "net/ProductInfo.h"
#include "net/ReceivedFileOpener.h"
#include "net/ReceivedNames.h"
#include "net/TcpServer.h"
#include "net/ThreadPool.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace castora3 {
namespace {

// The values of a MsgFile message's action member; onFile ignores any other value.
enum FileAction { kFinish = 0, kBegin = 1, kChunk = 2, kCancel = 3, kCheck = 4 };

// Runs on the pool: when the named file already lies in the Recv folder with the same MD5, it is
// opened instead of received again; otherwise the request goes back to the phones with action -1.
void checkReceivedFile(const ReceptionEnv& env, const Json::Value& request)
{
    std::string fileName;
    std::string md5;
    // A missing or non-text member counts as empty, which always leads to the -1 reply.
    if (!getJsonString("fileName", request, fileName)) fileName.clear();
    if (!getJsonString("md5", request, md5)) md5.clear();

    const auto name = receivedFileName(fileName);
    std::string held;
    // strcasecmp, so a digest in upper or lower case hex matches.
    if (name && !md5.empty() && bedrock::getMd5(env.docDir() + "/Recv/" + *name, held) &&
        strcasecmp(held.c_str(), md5.c_str()) == 0) {
        const std::string path = env.docDir() + "/Recv/" + *name;
        const auto open = env.openFile;
        // open and path are copied into the job, which may run after env is gone.
        if (!env.schedule([open, path] { open(path); }))
            bedrock::logout("open of %s refused: the pool is closed", path.c_str());
        return;
    }
    // The reply is the whole request, so the phone gets its own fileId and fileName back;
    // standardEnv's sendToPhones sends it to every session.
    Json::Value reply = request;
    reply["action"] = -1;
    env.sendToPhones(msg::MsgFile, reply);
}

}  // namespace

// ---- ReceivedFile ----

bool FileReceiver::ReceivedFile::open(const std::string& folderPath, const std::string& fileName, std::int64_t size)
{
    // A failed reopen must not leave the previous file to be opened on finish.
    fullPath.clear();
    name.clear();
    writeFailed = false;
    // Reset so an entry reopened by beginFile for the same key starts clean.
    cancelled = false;
    bedrock::mkdir(folderPath);
    // The folder is held open and the file created and renamed relative to it; O_NOFOLLOW refuses
    // a link standing in for the folder.
    folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        bedrock::logout("received files' folder %s is no folder: %s refused", folderPath.c_str(), fileName.c_str());
        return false;
    }
    // A fresh name nobody else uses, created here, never an existing entry.
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    // Each name joins the process id, a process-wide counter and the try number; O_EXCL never
    // reuses an existing entry, only EEXIST leads to another try, and at most 100 are made.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        char temp[64];
        std::snprintf(temp, sizeof temp, ".recv-%d-%u-%d.part", static_cast<int>(::getpid()), counter++, tries);
        tempName = temp;
        fd = ::openat(folder, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    // On success the stream owns fd; on failure fd is closed here and the empty temporary entry
    // removed.
    file = fd >= 0 ? ::fdopen(fd, "wb+") : nullptr;
    if (!file) {
        bedrock::logout("create received file %s/%s failed: %s", folderPath.c_str(), fileName.c_str(),
                        std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(folder, tempName.c_str(), 0);
        }
        ::close(folder);
        folder = -1;
        return false;
    }
    // fullPath is the final name, set only on success, so a failed open leaves it empty and
    // finishFile then opens nothing.
    fullPath = folderPath + "/" + fileName;
    name = fileName;
    expectedSize = size;
    return true;
}

void FileReceiver::ReceivedFile::write(const std::uint8_t* data, std::size_t length)
{
    // Without a file (open failed or already closed) the chunk is dropped.
    if (!file) return;
    std::size_t done = 0;
    while (done < length) {
        const std::size_t n = std::fwrite(data + done, 1, length - done, file);
        // fwrite may take part of the data; the loop goes on from done, and only a zero count
        // counts as failure.
        if (n == 0) {
            writeFailed = true;
            bedrock::logout("write to %s failed after %lld bytes", fullPath.c_str(),
                            static_cast<long long>(bytesWritten));
            return;
        }
        done += n;
        bytesWritten += static_cast<std::int64_t>(n);
    }
}

void FileReceiver::ReceivedFile::close()
{
    if (!file) return;
    bedrock::logout("file len:%lld, write: %lld", static_cast<long long>(expectedSize),
                    static_cast<long long>(bytesWritten));
    // fclose flushes what the stream still buffers, so a late write error shows up here.
    if (std::fclose(file) != 0) {
        writeFailed = true;
        bedrock::logout("write to %s failed on close", fullPath.c_str());
    }
    file = nullptr;
    // Replaces whatever has the name (a link included) inside the folder.
    if (::renameat(folder, tempName.c_str(), folder, name.c_str()) != 0) {
        writeFailed = true;
        bedrock::logout("received file %s cannot take its name (%s): kept as %s", fullPath.c_str(),
                        std::strerror(errno), tempName.c_str());
    }
    ::close(folder);
    folder = -1;
    expectedSize = 0;
    bytesWritten = 0;
}

// ---- FileReceiver ----

ReceptionEnv FileReceiver::standardEnv()
{
    ReceptionEnv env;
    env.docDir = [] { return getDocDir(); };
    // Every function reads the application context when called, so a missing server or pool gives
    // an empty address, a refused job or a message sent nowhere.
    env.ownAddress = [] {
        ::TcpServer* server = appContext().netSrv.load();
        return server ? bedrock::ip2string(server->bindAddress()) : std::string();
    };
    env.schedule = [](std::function<void()> job) {
        ThreadPool* pool = appContext().threadPool.load();
        return pool && pool->schedule(std::move(job));
    };
    env.sendToPhones = [](const std::string& className, const Json::Value& inner) {
        if (::TcpServer* server = appContext().netSrv.load())
            server->sendMessage(className, inner, nullptr, 0, kAllSessions);
    };
    // The open targets are read once, when the environment is built.
    const FileOpenTargets targets = standardFileOpenTargets();
    env.openFile = [targets](const std::string& path) { openReceivedFile(path, targets); };
    return env;
}

std::shared_ptr<FileReceiver> FileReceiver::install(ActHandler& dispatcher, ReceptionEnv env)
{
    auto receiver = std::make_shared<FileReceiver>(std::move(env));
    // Each route holds the receiver strongly, keeping it alive as long as the routes.
    dispatcher.setRoute(msg::MsgFile,
                        [receiver](const RoutedMessage& m, FieldReader& f) { receiver->onFile(m, f); });
    dispatcher.setRoute(msg::MsgOpenURL,
                        [receiver](const RoutedMessage& m, FieldReader& f) { receiver->onOpenUrl(m, f); });
    // The clear step holds only a weak reference: once the receiver is gone it does nothing.
    std::weak_ptr<FileReceiver> weak = receiver;
    dispatcher.addClearStep(ClearStep::ReceivedFiles, [weak] {
        if (const auto r = weak.lock()) r->closeAllFiles();
    });
    return receiver;
}

FileReceiver::FileReceiver(ReceptionEnv env) : env_(std::move(env)) {}

FileReceiver::~FileReceiver()
{
    // The flag goes up first: downloads watch it through their options and skip opening, and
    // startDownload starts no more; their threads use this object, so they are joined before
    // anything is closed.
    cancelDownloads_ = true;
    waitDownloads();
    closeAllFiles();
}

void FileReceiver::onFile(const RoutedMessage& message, FieldReader& fields)
{
    // Everything is read before failed() is checked; fileName and fileSize are read only for a
    // begin, so other actions are never refused over them.
    const int action = fields.toInt("action");
    const std::int64_t id = fields.toInt64("fileId");
    const std::string fileName = action == kBegin ? fields.text("fileName") : std::string();
    const std::int64_t size = action == kBegin ? fields.toInt64("fileSize") : 0;
    if (fields.failed()) return;

    switch (action) {
    case kBegin:
        beginFile(message.session, fileName, id, size);
        break;
    case kChunk:
        // A chunk's bytes come in the message payload, not in the JSON.
        writeFileChunk(message.session, id, message.payload, message.payloadLen);
        break;
    case kFinish:
        finishFile(message.session, id);
        break;
    case kCancel:
        cancelFile(message.session, id);
        break;
    case kCheck: {
        // The request and the environment are copied into the job, which runs on the pool after
        // this message is gone.
        const Json::Value request = message.inner;
        const ReceptionEnv env = env_;
        if (!env_.schedule([env, request] { checkReceivedFile(env, request); }))
            bedrock::logout("file check refused: the pool is closed");
        break;
    }
    default:
        break;
    }
}

void FileReceiver::onOpenUrl(const RoutedMessage&, FieldReader& fields)
{
    const int resType = fields.toInt("resType");
    const std::string url = fields.text("url");
    // Only resType 0 or 1 is followed.
    if (fields.failed() || (resType != 0 && resType != 1)) return;
    handleLink(url);
}

std::string FileReceiver::recvFolder() const { return env_.docDir() + "/Recv"; }

bool FileReceiver::beginFile(SessionId session, const std::string& name, std::int64_t id, std::int64_t size)
{
    // The name is checked before the lock is taken.
    const auto fileName = receivedFileName(name);
    std::lock_guard<std::mutex> guard(fileLock_);
    const auto known = files_.find({session, id});
    if (known != files_.end()) {
        // A known key is first closed, which gives its partial file its name, then reopened.
        known->second.close();
        if (!fileName) {
            // With a refused name the entry keeps its old path unless cleared, and a later finish
            // would open that file.
            known->second.fullPath.clear();
            bedrock::logout("received file name \"%s\" refused", name.c_str());
            return false;
        }
        return known->second.open(recvFolder(), *fileName, size);
    }
    if (!fileName) {
        bedrock::logout("received file name \"%s\" refused", name.c_str());
        return false;
    }
    ReceivedFile entry;
    if (!entry.open(recvFolder(), *fileName, size)) return false;
    // Keyed by session and fileId, so two phones may use the same fileId.
    files_.emplace(FileKey{session, id}, std::move(entry));
    return true;
}

void FileReceiver::writeFileChunk(SessionId session, std::int64_t id, const std::uint8_t* data, std::size_t length)
{
    std::lock_guard<std::mutex> guard(fileLock_);
    const auto known = files_.find({session, id});
    // Chunks for an unknown key are dropped.
    if (known != files_.end()) known->second.write(data, length);
}

void FileReceiver::finishFile(SessionId session, std::int64_t id)
{
    std::string path;
    {
        std::lock_guard<std::mutex> guard(fileLock_);
        const auto known = files_.find({session, id});
        if (known == files_.end()) return;
        ReceivedFile& entry = known->second;
        // The entry stays in files_ after finishing; only closeAllFiles removes entries.
        entry.close();
        if (entry.writeFailed || entry.cancelled) {
            bedrock::logout("received file %s is incomplete: kept, not opened", entry.fullPath.c_str());
            return;
        }
        path = entry.fullPath;
    }
    // The open is queued after fileLock_ is released.
    if (!path.empty()) queueOpen(path);
}

void FileReceiver::cancelFile(SessionId session, std::int64_t id)
{
    std::lock_guard<std::mutex> guard(fileLock_);
    const auto known = files_.find({session, id});
    if (known == files_.end()) return;
    // close still gives the partial file its final name; cancelled only keeps finishFile from
    // opening it.
    known->second.close();
    known->second.cancelled = true;
}

void FileReceiver::closeAllFiles()
{
    std::lock_guard<std::mutex> guard(fileLock_);
    // Each partial file is renamed into place; later chunks for these keys are then dropped.
    for (auto& [key, entry] : files_) entry.close();
    files_.clear();
}

// Runs the check on the calling thread instead of the pool.
void FileReceiver::checkFileJob(const Json::Value& request) { checkReceivedFile(env_, request); }

void FileReceiver::queueOpen(const std::string& path)
{
    const auto open = env_.openFile;
    if (!env_.schedule([open, path] { open(path); }))
        bedrock::logout("open of %s refused: the pool is closed", path.c_str());
}

void FileReceiver::handleLink(const std::string& url)
{
    if (!isOwnLink(url, env_.ownAddress())) {
        startDownload(url);
        return;
    }
    // The PC's own web server serves the document folder: open the file in place.
    const auto path = ownLinkPath(url, env_.docDir());
    if (!path) {
        bedrock::logout("link %s leaves the document folder: refused", url.c_str());
        return;
    }
    queueOpen(*path);
}

void FileReceiver::startDownload(const std::string& url)
{
    std::lock_guard<std::mutex> guard(downloadsLock_);
    // Finished threads are joined here, so the list holds only running downloads.
    reapDownloads();
    // Checked under the same lock that waitDownloads takes to swap the list, and the destructor
    // raises the flag first, so no thread starts after that swap.
    if (cancelDownloads_) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    if (!bedrock::tryStartThread(thread, [this, url, done] {
            // done is set only once downloadUrl returns, so reapDownloads joins only threads that
            // have finished.
            downloadUrl(url);
            *done = true;
        })) {
        bedrock::logout("cannot start a thread to download %s: link dropped", url.c_str());
        return;
    }
    downloads_.push_back({std::move(thread), std::move(done)});
}

void FileReceiver::reapDownloads()
{
    for (auto it = downloads_.begin(); it != downloads_.end();) {
        if (*it->done) {
            it->thread.join();
            it = downloads_.erase(it);
        } else {
            ++it;
        }
    }
}

void FileReceiver::waitDownloads()
{
    std::vector<Download> running;
    {
        std::lock_guard<std::mutex> guard(downloadsLock_);
        // The list is taken under the lock and joined outside it, so startDownload is never
        // blocked by a running transfer.
        running.swap(downloads_);
    }
    for (Download& d : running) d.thread.join();
}

void FileReceiver::downloadUrl(const std::string& url)
{
    const std::string folder = recvFolder();
    bedrock::mkdir(folder);
    const auto name = downloadFileName(url);
    if (!name) {
        bedrock::logout("link %s names no file: not downloaded", url.c_str());
        return;
    }
    const std::string path = folder + "/" + *name;
    DownloadOptions options = env_.download;
    // Points the transfer at the receiver's flag so the destructor can stop it.
    options.cancel = &cancelDownloads_;
    const DownloadOutcome outcome = fetchToFile(url, path, options);
    if (!outcome.ok) {
        bedrock::logout(L"curl_easy_perform failed: %ls, err:%d\r\n", bedrock::str2wstr(url).c_str(),
                        outcome.curlCode);
        return;
    }
    // The file is opened on the download thread itself, and not at all once downloads are
    // cancelled.
    if (!cancelDownloads_) env_.openFile(path);
}

}  // namespace castora3
