// PhotoWallList: the photo wall's list of the phone's photos and everything
// that works on it from other threads. The dispatcher replaces and steps the
// list on a phone's receiving thread, pool workers download the photos into
// the cache folder, and the wall's window paints the current one. The window
// and the queued downloads share this object; a download that ends after the
// wall is gone finds an empty list and a cancelled flag, never the window.
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bedrock/Bedrock.h"
#include "platform/Messages.h"

namespace castora3 {

// One photo of the list; shared between the list and the work that uses it,
// so a list replaced meanwhile never destroys an item under a paint or a load.
struct PhotoItem {
    explicit PhotoItem(std::string photoUrl);
    ~PhotoItem();  // logs "~PhotoItem %s"
    PhotoItem(const PhotoItem&) = delete;
    PhotoItem& operator=(const PhotoItem&) = delete;

    const std::string url;  // UTF-8, as the phone sent it
    // Guarded by the list's lock.
    std::string path;  // the cache file the picture came from; empty until then
    QImage picture;    // null until loaded, and again once dropped
};

class PhotoWallList : public std::enable_shared_from_this<PhotoWallList> {
public:
    // What the list needs from the program; tests put their own in.
    struct Environment {
        // Queues a job on the program's thread pool; false when it was refused.
        std::function<bool(std::function<void()>)> schedule;
        // The cache folder, "<document folder>/.temp".
        std::function<std::string()> cacheDir;
        // Pictures are kept at most this size (the screen's).
        std::function<QSize()> screenSize;
        // Downloads url into path; stops soon once cancel is set.
        std::function<bool(const std::string& url, const std::string& path, const std::atomic<bool>* cancel)>
            download;
    };
    // The program's environment: appContext().threadPool, getDocDir(),
    // the primary screen, httpDownload.
    static Environment programEnvironment();

    static std::shared_ptr<PhotoWallList> create(Environment environment);
    ~PhotoWallList();

    // Where WM_FRAME_READY (wParam: the photo's index) is posted.
    void setWindow(plat::WindowId window) { window_ = window; }

    // Any thread: replace the list and prefetch around index; step one
    // photo forward or back; empty the list.
    void setPhotos(const std::vector<std::string>& urls, int index);
    void step(bool next);
    void clear();
    // At the wall's end: downloads in progress stop, queued ones do nothing.
    void cancel();

    // The index shown (as set; paint clamps it into the list).
    std::int64_t current() const;
    // Paint: clamps the current index into the list, keeps it, and calls draw
    // with its picture (null when not loaded) under the lock. Nothing is
    // called for an empty list.
    void paintCurrent(const std::function<void(const QImage&)>& draw);

    // Tests.
    std::size_t count() const;
    bool hasPicture(std::size_t index) const;

    // The cache file name of a url: the MD5 of the whole url in hexadecimal,
    // then the last path segment's extension when it is 1 to 5 letters or
    // digits. Names never repeat across urls and never leave the folder.
    static std::string cacheName(const std::string& url);
    std::string cachePath(const std::string& url) const;

private:
    explicit PhotoWallList(Environment environment);

    using Item = std::shared_ptr<PhotoItem>;
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    struct Download {
        std::string url;
        StopFlag stop;
    };
    // A queued job: downloads url into the cache, unless stop was set first,
    // and gives the picture to the item with that url, if the list still
    // holds it.
    void downloadPhoto(const std::string& url, const StopFlag& stop);
    // Caller holds lock_: an item inside the list without a picture, from
    // the cache or else by adding it to downloads.
    void prefetch(std::int64_t index, std::vector<Download>& downloads);
    // Caller holds lock_: stops the downloads of urls a new list does not hold.
    void stopDownloadsOutside(const std::vector<std::string>& urls);
    void forgetDownload(const Download& download);
    bool tryCache(PhotoItem& item);
    QImage loadCachedImage(const std::string& url, std::string& path) const;
    QImage decode(const std::string& path) const;
    void dropFarPictures(std::int64_t around);
    void postFrameReady(std::int64_t index);
    void queueDownloads(const std::vector<Download>& downloads);
    bool nearCurrent(std::int64_t index) const;

    const Environment env_;
    std::atomic<plat::WindowId> window_{0};
    std::atomic<bool> cancelled_{false};

    // lock_ guards items_, current_, downloading_ and every item's path and picture. It is a
    // leaf for the list: nothing else is locked while it is held, and jobs
    // are queued only after it is released.
    mutable bedrock::MyMutex lock_;
    std::vector<Item> items_;
    std::int64_t current_ = 0;
    // Downloads queued or under way, by url. A new list stops those of the
    // photos it no longer holds: a stalled phone or server would otherwise
    // keep the pool's few workers from the new photos for the whole transfer
    // time-out. Hiding the wall stops none, so they still fill the cache.
    std::multimap<std::string, StopFlag> downloading_;
};

}  // namespace castora3
