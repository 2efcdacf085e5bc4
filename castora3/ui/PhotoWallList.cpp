// PhotoWallList: the photo wall's shared list (see PhotoWallList.h).
#include "ui/PhotoWallList.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "net/AppContext.h"
#include "net/HttpDownload.h"
#include "net/ProductInfo.h"
#include "net/ThreadPool.h"
#include "platform/Image.h"
#include "platform/System.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

// Prefetched around the current photo, and kept decoded that far from it.
constexpr std::int64_t kReach = 4;
// A step prefetches this many photos in its direction, its target first.
constexpr std::int64_t kStepAhead = 3;
// The longest extension kept in a cache name; anything longer is dropped.
constexpr std::size_t kMaxExtension = 5;

// The extension of the url's last path segment (query and fragment left out),
// when it is a short run of letters and digits; "" otherwise.
std::string lastSegmentExtension(const std::string& url)
{
    // Without ? or #, find_first_of returns npos and substr(0, npos) keeps the whole url.
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = path.find_last_of("/\\");
    const std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = segment.substr(dot + 1);
    const bool plain = std::all_of(extension.begin(), extension.end(),
                                   [](unsigned char c) { return std::isalnum(c) != 0; });
    // "IMG.JPG?x=1" gives "jpg" and "a.tar.gz" gives "gz", while "photo." (empty) and "x.jpeg2000"
    // (8 characters) give "".
    if (!plain || extension.empty() || extension.size() > kMaxExtension)
        return {};
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

PhotoItem::PhotoItem(std::string photoUrl) : url(std::move(photoUrl)) {}

PhotoItem::~PhotoItem()
{
    bedrock::logout("~PhotoItem %s", url.c_str());
}

PhotoWallList::Environment PhotoWallList::programEnvironment()
{
    Environment env;
    // False when there is no thread pool yet or the pool refuses the job; queueDownloads then
    // forgets the download.
    env.schedule = [](std::function<void()> job) {
        ThreadPool* pool = appContext().threadPool.load();
        return pool && pool->schedule(std::move(job));
    };
    env.cacheDir = [] { return getDocDir() + "/.temp"; };
    // Read on the pool's threads, where Qt's screen objects must not be
    // touched; in real pixels, so a scaled desktop still shows photos sharp.
    env.screenSize = [] {
        const plat::ScreenSize screen = plat::primaryScreenPixels();
        return QSize(screen.width, screen.height);
    };
    // The stop flag is handed to the downloader as its cancel flag, so stopDownloadsOutside can
    // cut a download short.
    env.download = [](const std::string& url, const std::string& path, const std::atomic<bool>* cancel) {
        DownloadOptions options;
        options.cancel = cancel;
        return httpDownload(url, path, options);
    };
    return env;
}

std::shared_ptr<PhotoWallList> PhotoWallList::create(Environment environment)
{
    // Built through new into a shared_ptr, which queueDownloads' shared_from_this needs.
    return std::shared_ptr<PhotoWallList>(new PhotoWallList(std::move(environment)));
}

PhotoWallList::PhotoWallList(Environment environment) : env_(std::move(environment)) {}

PhotoWallList::~PhotoWallList() = default;

std::string PhotoWallList::cacheName(const std::string& url)
{
    const std::string extension = lastSegmentExtension(url);
    const std::string digest = bedrock::md5Hex(url.data(), url.size());
    // The same url always maps to the same file: the hex MD5 of the url, plus its lowercase
    // extension when there is one.
    return extension.empty() ? digest : digest + "." + extension;
}

std::string PhotoWallList::cachePath(const std::string& url) const
{
    return (env_.cacheDir ? env_.cacheDir() : std::string(".")) + "/" + cacheName(url);
}

QImage PhotoWallList::decode(const std::string& path) const
{
    QImage picture = plat::loadImage(path);
    if (picture.isNull())
        return picture;
    // A phone's photo is often many times the screen; only what the screen
    // shows is kept.
    const QSize screen = env_.screenSize ? env_.screenSize() : QSize();
    // Only shrinks, keeping the aspect ratio: a 4000x3000 photo on a 1920x1080 screen becomes
    // 1440x1080, and smaller photos keep their size.
    if (screen.isValid() && !screen.isEmpty() &&
        (picture.width() > screen.width() || picture.height() > screen.height())) {
        picture = picture.scaled(screen, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage PhotoWallList::loadCachedImage(const std::string& url, std::string& path) const
{
    const std::string candidate = cachePath(url);
    if (bedrock::getFileType(candidate) != 0)
        return {};
    QImage picture = decode(candidate);
    // The path is set only when decoding succeeded, so tryCache records it only for a picture it
    // can show.
    if (!picture.isNull())
        path = candidate;
    return picture;
}

bool PhotoWallList::tryCache(PhotoItem& item)
{
    if (!item.picture.isNull())
        return true;
    std::string path;
    QImage picture = loadCachedImage(item.url, path);
    if (picture.isNull())
        return false;
    item.picture = std::move(picture);
    item.path = std::move(path);
    return true;
}

void PhotoWallList::prefetch(std::int64_t index, std::vector<Download>& downloads)
{
    // Called with lock_ held. Out-of-range indexes are skipped, and an item found in the cache is
    // decoded at once; otherwise a fresh stop flag is registered under its url, and the download
    // is returned for queueing after the lock is released.
    if (index < 0 || index >= static_cast<std::int64_t>(items_.size()))
        return;
    PhotoItem& item = *items_[static_cast<std::size_t>(index)];
    if (tryCache(item))
        return;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // downloading_ can hold one url several times, each entry with its own flag.
    downloading_.emplace(item.url, stop);
    downloads.push_back({item.url, std::move(stop)});
}

void PhotoWallList::stopDownloadsOutside(const std::vector<std::string>& urls)
{
    const std::unordered_set<std::string> kept(urls.begin(), urls.end());
    for (auto it = downloading_.begin(); it != downloading_.end();) {
        if (kept.count(it->first)) {
            ++it;
            continue;
        }
        // Setting the flag makes a running download stop; an empty list stops every download.
        it->second->store(true);
        it = downloading_.erase(it);
    }
}

void PhotoWallList::forgetDownload(const Download& download)
{
    std::lock_guard<bedrock::MyMutex> guard(lock_);
    const auto [first, last] = downloading_.equal_range(download.url);
    for (auto it = first; it != last; ++it) {
        // Matched by flag, not only by url, so a newer download of the same url keeps its entry.
        if (it->second == download.stop) {
            downloading_.erase(it);
            return;
        }
    }
}

void PhotoWallList::dropFarPictures(std::int64_t around)
{
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const std::int64_t distance = static_cast<std::int64_t>(i) - around;
        // Around 10, pictures 6 to 14 stay decoded and the rest are freed; the items and cache
        // files remain.
        if (distance > kReach || distance < -kReach)
            items_[i]->picture = QImage();
    }
}

bool PhotoWallList::nearCurrent(std::int64_t index) const
{
    const std::int64_t last = static_cast<std::int64_t>(items_.size()) - 1;
    // current_ can lie outside the list, since setPhotos stores any index, so it is clamped first:
    // with 10 items and current_ at INT_MAX, indexes 5 to 9 count as near.
    const std::int64_t shown = std::clamp<std::int64_t>(current_, 0, std::max<std::int64_t>(last, 0));
    return index >= shown - kReach && index <= shown + kReach;
}

void PhotoWallList::postFrameReady(std::int64_t index)
{
    // A zero window, which cancel sets, posts nothing; the index travels in the message's first
    // parameter.
    if (const plat::WindowId window = window_.load())
        plat::postMessage(window, WM_FRAME_READY, static_cast<std::uintptr_t>(index), 0);
}

void PhotoWallList::queueDownloads(const std::vector<Download>& downloads)
{
    for (const Download& download : downloads) {
        // The job holds a shared_ptr to the list, so the list lives until the download ends even
        // if everyone else lets go.
        auto job = [self = shared_from_this(), download] { self->downloadPhoto(download.url, download.stop); };
        if (!env_.schedule || !env_.schedule(std::move(job))) {
            bedrock::logout("photo wall: download of %s not queued", download.url.c_str());
            // No job will run for this download, so its entry is removed here.
            forgetDownload(download);
        }
    }
}

void PhotoWallList::setPhotos(const std::vector<std::string>& urls, int index)
{
    std::vector<Download> downloads;
    std::vector<Item> released;
    {
        std::lock_guard<bedrock::MyMutex> guard(lock_);
        stopDownloadsOutside(urls);
        // The old items move into released, which lives outside the lock's block, so they are
        // destroyed only after the lock is released.
        released.swap(items_);
        items_.reserve(urls.size());
        for (const std::string& url : urls)
            items_.push_back(std::make_shared<PhotoItem>(url));
        // In 64 bits: a phone may send any int, INT_MAX included.
        const std::int64_t at = index;
        // Goes forward first, so the requested photo and those after it are queued before the four
        // ahead of it; index 2 of 10 photos queues 2 to 6, then 1 and 0.
        for (std::int64_t i = at; i <= at + kReach; ++i)
            prefetch(i, downloads);
        for (std::int64_t i = at - 1; i >= at - kReach; --i)
            prefetch(i, downloads);
        current_ = at;
        postFrameReady(at);
    }
    queueDownloads(downloads);
}

void PhotoWallList::step(bool next)
{
    std::vector<Download> downloads;
    {
        std::lock_guard<bedrock::MyMutex> guard(lock_);
        if (items_.empty())
            return;
        const std::int64_t last = static_cast<std::int64_t>(items_.size()) - 1;
        // Clamped to the list, so a step past either end leaves target equal to current_ and
        // returns with nothing queued.
        const std::int64_t target = std::clamp<std::int64_t>(current_ + (next ? 1 : -1), 0, last);
        if (target == current_)
            return;
        const std::int64_t direction = next ? 1 : -1;
        // Stepping forward from 5 prefetches 6, 7 and 8; stepping backward from 5 prefetches 4, 3
        // and 2.
        for (std::int64_t k = 0; k < kStepAhead; ++k)
            prefetch(target + k * direction, downloads);
        current_ = target;
        dropFarPictures(target);
        postFrameReady(target);
    }
    queueDownloads(downloads);
}

void PhotoWallList::clear()
{
    std::vector<Item> released;
    // The guard is declared after released, so it unlocks before the old items are destroyed.
    std::lock_guard<bedrock::MyMutex> guard(lock_);
    released.swap(items_);
    current_ = 0;
}

void PhotoWallList::cancel()
{
    // Running downloads check cancelled_ and return, and zeroing window_ stops further frame
    // posts.
    cancelled_ = true;
    window_ = 0;
    {
        std::lock_guard<bedrock::MyMutex> guard(lock_);
        stopDownloadsOutside({});
    }
    clear();
}

std::int64_t PhotoWallList::current() const
{
    std::lock_guard<bedrock::MyMutex> guard(lock_);
    return current_;
}

std::size_t PhotoWallList::count() const
{
    std::lock_guard<bedrock::MyMutex> guard(lock_);
    return items_.size();
}

bool PhotoWallList::hasPicture(std::size_t index) const
{
    std::lock_guard<bedrock::MyMutex> guard(lock_);
    return index < items_.size() && !items_[index]->picture.isNull();
}

void PhotoWallList::paintCurrent(const std::function<void(const QImage&)>& draw)
{
    std::lock_guard<bedrock::MyMutex> guard(lock_);
    if (items_.empty())
        return;
    // The clamp is written back, so an out-of-range index from setPhotos settles on the first or
    // last photo. draw runs under the lock and receives a null picture while the photo is not
    // loaded.
    current_ = std::clamp<std::int64_t>(current_, 0, static_cast<std::int64_t>(items_.size()) - 1);
    draw(items_[static_cast<std::size_t>(current_)]->picture);
}

void PhotoWallList::downloadPhoto(const std::string& url, const StopFlag& stop)
{
    struct Done {
        PhotoWallList& list;
        const Download download;
        // The destructor removes this download's entry on every return path below.
        ~Done() { list.forgetDownload(download); }
    } done{*this, {url, stop}};
    if (cancelled_ || *stop)
        return;
    const std::string folder = env_.cacheDir ? env_.cacheDir() : std::string(".");
    bedrock::mkdir(folder);
    const std::string path = cachePath(url);
    // Checked again after the download, since cancel or a step can arrive while it runs.
    if (!env_.download || !env_.download(url, path, stop.get()) || cancelled_ || *stop)
        return;
    // Decoded before the lock: the paint and the phone's steps need not wait.
    QImage picture = decode(path);
    if (picture.isNull())
        return;
    std::lock_guard<bedrock::MyMutex> guard(lock_);
    // Looked up by url again, since the list can be replaced during the download.
    const auto it = std::find_if(items_.begin(), items_.end(), [&url](const Item& item) { return item->url == url; });
    if (it == items_.end())
        return;  // the list was replaced or emptied meanwhile
    const std::int64_t index = it - items_.begin();
    if (!nearCurrent(index))
        return;  // the phone has moved on; the cache file serves a later step
    (*it)->picture = std::move(picture);
    (*it)->path = path;
    // Tells the window that this photo's picture is now decoded.
    postFrameReady(index);
}

}  // namespace castora3
