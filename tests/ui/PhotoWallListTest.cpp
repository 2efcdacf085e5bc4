// The photo wall's list without a window: which photos are fetched in which
// order for a new list and for each step, the cache names, what is kept in
// memory, and what becomes of downloads that finish after the list changed.
#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "../input/LogCapture.h"
#include "bedrock/Bedrock.h"
#include "platform/Messages.h"
#include "ui/PhotoWallList.h"
#include "ui/WindowMessages.h"

namespace {
using namespace castora3;
namespace fs = std::filesystem;

struct FramePosts : plat::MessageTarget {
    std::mutex lock;
    std::vector<std::int64_t> indexes;
    bool post(unsigned msg, std::uintptr_t w, std::intptr_t) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (msg == WM_FRAME_READY)
            indexes.push_back(static_cast<std::int64_t>(static_cast<std::intptr_t>(w)));
        return true;
    }
    bool send(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t*) override { return false; }
    std::vector<std::int64_t> take()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(indexes, {});
    }
};

std::string url(int i) { return "http://phone/pics/" + std::to_string(i) + ".png"; }

std::vector<std::string> urls(int count)
{
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        list.push_back(url(i));
    return list;
}

// Photo numbers of the urls made by url().
std::vector<int> numbers(const std::vector<std::string>& downloaded)
{
    std::vector<int> out;
    for (const std::string& u : downloaded)
        out.push_back(std::stoi(u.substr(u.rfind('/') + 1)));
    return out;
}

// A list whose jobs wait in a queue the test runs, whose downloads write a
// picture (for urls not refused) and whose screen is 100 x 80.
class PhotoWallListTest : public ::testing::Test {
protected:
    PhotoWallListTest()
    {
        cache_ = fs::temp_directory_path() / ("photo-wall-" + std::to_string(::getpid()));
        fs::remove_all(cache_);
        PhotoWallList::Environment env;
        env.schedule = [this](std::function<void()> job) {
            queued_.push_back(std::move(job));
            return true;
        };
        env.cacheDir = [this] { return cache_.string(); };
        env.screenSize = [] { return QSize(100, 80); };
        env.download = [this](const std::string& u, const std::string& path, const std::atomic<bool>* stop) {
            downloaded_.push_back(u);
            if (duringDownload_)
                std::exchange(duringDownload_, {})();
            stoppedDownloads_.push_back(stop && stop->load());
            if (refused_.count(u) || stoppedDownloads_.back())
                return false;
            QImage picture(400, 200, QImage::Format_RGB32);
            picture.fill(Qt::red);
            return picture.save(QString::fromStdString(path), "PNG");
        };
        list_ = PhotoWallList::create(env);
        list_->setWindow(window_);
    }
    ~PhotoWallListTest() override
    {
        plat::unregisterTarget(window_);
        fs::remove_all(cache_);
    }

    // Runs the queued jobs in order; returns the photos they fetched.
    std::vector<int> runJobs()
    {
        downloaded_.clear();
        auto jobs = std::exchange(queued_, {});
        for (auto& job : jobs)
            job();
        return numbers(downloaded_);
    }
    fs::path cache_;
    std::vector<std::function<void()>> queued_;
    std::vector<std::string> downloaded_;
    std::set<std::string> refused_;
    std::function<void()> duringDownload_;  // runs once, inside the next download
    std::vector<bool> stoppedDownloads_;     // each download's stop flag as it ended
    std::shared_ptr<FramePosts> posts_ = std::make_shared<FramePosts>();
    plat::WindowId window_ = plat::registerTarget(posts_);
    std::shared_ptr<PhotoWallList> list_;
};

TEST_F(PhotoWallListTest, NewListFetchesFromTheIndexForwardThenBackward)
{
    struct Case {
        int count;
        int index;
        std::vector<int> fetched;
    };
    const Case cases[] = {
        {20, 10, {10, 11, 12, 13, 14, 9, 8, 7, 6}},
        {20, 0, {0, 1, 2, 3, 4}},
        {20, 19, {19, 18, 17, 16, 15}},
        {20, -2, {0, 1, 2}},
        {3, 5, {2, 1}},
        {20, INT_MAX, {}},
        {20, INT_MIN, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(cache_);
        list_->setPhotos(urls(c.count), c.index);
        EXPECT_EQ(runJobs(), c.fetched) << c.count << " photos at " << c.index;
        EXPECT_EQ(list_->current(), c.index);
        // A shown wall repaints with its new list.
        EXPECT_EQ(posts_->take().front(), c.index);
    }
}

TEST_F(PhotoWallListTest, StepFetchesThreeAheadInItsDirectionAndStopsAtTheEnds)
{
    struct Case {
        int count;
        int from;
        bool next;
        std::vector<int> fetched;
        std::int64_t current;  // after the step
    };
    const Case cases[] = {
        {20, 5, true, {6, 7, 8}, 6},
        {20, 6, false, {5, 4, 3}, 5},
        {20, 18, true, {19}, 19},
        {20, 1, false, {0}, 0},
        {20, 19, true, {}, 19},
        {20, 0, false, {}, 0},
        // A phone's index far outside the list comes back to its end.
        {20, INT_MAX, true, {19}, 19},
        {20, INT_MAX, false, {19, 18, 17}, 19},
        {0, 0, true, {}, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(cache_);
        list_->setPhotos(urls(c.count), c.from);
        queued_.clear();  // what the new list fetched is not this step's
        posts_->take();
        list_->step(c.next);
        const auto posted = posts_->take();
        EXPECT_EQ(runJobs(), c.fetched) << c.count << " photos from " << c.from << (c.next ? " forward" : " back");
        EXPECT_EQ(list_->current(), c.current);
        if (c.current == c.from)
            EXPECT_TRUE(posted.empty()) << "a step that moves nothing repaints nothing";
        else
            EXPECT_EQ(posted, std::vector<std::int64_t>{c.current});
    }
}

TEST_F(PhotoWallListTest, CacheNameIsTheUrlDigestWithAShortExtension)
{
    struct Case {
        std::string url;
        std::string extension;
    };
    const Case cases[] = {
        {"http://phone/a/photo.JPG", ".jpg"},
        {"http://phone/b/photo.JPG", ".jpg"},
        {"http://phone/p.jpeg?size=2#top", ".jpeg"},
        {"http://phone/dir\\q.png", ".png"},
        {"http://phone/p.toolong", ""},
        {"http://phone/p.j-g", ""},
        {"http://phone/x/", ""},
        {"http://phone/x/..", ""},
        {"", ""},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        const std::string name = PhotoWallList::cacheName(c.url);
        EXPECT_EQ(name, bedrock::md5Hex(c.url.data(), c.url.size()) + c.extension) << c.url;
        EXPECT_EQ(fs::path(name).filename().string(), name) << c.url;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(cases)) << "no two urls share a cache file";
}

TEST_F(PhotoWallListTest, DownloadsGivePicturesAtScreenSizeAndRepaintTheirIndex)
{
    list_->setPhotos(urls(20), 10);
    posts_->take();
    refused_ = {url(12)};
    runJobs();
    EXPECT_TRUE(list_->hasPicture(10));
    EXPECT_TRUE(list_->hasPicture(6));
    EXPECT_FALSE(list_->hasPicture(12)) << "a failed download leaves the photo black";
    EXPECT_FALSE(list_->hasPicture(5));
    EXPECT_EQ(posts_->take(), (std::vector<std::int64_t>{10, 11, 13, 14, 9, 8, 7, 6}));

    list_->paintCurrent([](const QImage& picture) { EXPECT_EQ(picture.size(), QSize(100, 50)); });
    // Every cache file sits directly in the cache folder.
    for (const auto& entry : fs::directory_iterator(cache_))
        EXPECT_EQ(entry.path().parent_path(), cache_);
}

TEST_F(PhotoWallListTest, CachedPhotoShowsAtOnceAndFarPicturesAreDropped)
{
    list_->setPhotos(urls(20), 0);
    runJobs();
    // The same photos again: the cache answers, nothing is fetched.
    list_->setPhotos(urls(20), 2);
    EXPECT_TRUE(list_->hasPicture(2));
    EXPECT_EQ(runJobs(), (std::vector<int>{5, 6}));

    for (int i = 0; i < 5; ++i)
        list_->step(true);
    runJobs();
    EXPECT_EQ(list_->current(), 7);
    EXPECT_FALSE(list_->hasPicture(2)) << "more than four places away: dropped";
    EXPECT_TRUE(list_->hasPicture(3));
    EXPECT_TRUE(fs::exists(cache_ / PhotoWallList::cacheName(url(2)))) << "the cache file stays";

    // Back near it, the picture comes from the cache file, not the network.
    for (int i = 0; i < 5; ++i)
        list_->step(false);
    EXPECT_TRUE(queued_.empty());
    EXPECT_TRUE(list_->hasPicture(2));
}

TEST_F(PhotoWallListTest, DownloadFinishingAfterTheListChangedIsDiscarded)
{
    LogCapture log;
    list_->setPhotos(urls(3), 0);
    list_->clear();
    EXPECT_TRUE(log.has("~PhotoItem " + url(0)));
    posts_->take();
    EXPECT_EQ(runJobs(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list_->count(), 0u);
    EXPECT_TRUE(posts_->take().empty());
    EXPECT_TRUE(fs::exists(cache_ / PhotoWallList::cacheName(url(0))));

    // A photo the phone has moved far away from is not kept either.
    list_->setPhotos(urls(20), 0);
    posts_->take();
    auto first = std::exchange(queued_, {});  // 0 to 2 are cached: 3 and 4
    for (int i = 0; i < 10; ++i)
        list_->step(true);
    queued_.clear();
    posts_->take();
    first.front()();  // photo 3's download ends with the phone at photo 10
    EXPECT_FALSE(list_->hasPicture(3));
    EXPECT_TRUE(posts_->take().empty());

    // Once cancelled, a queued job fetches nothing.
    list_->setPhotos({url(50)}, 0);
    list_->cancel();
    EXPECT_TRUE(runJobs().empty());
}

TEST_F(PhotoWallListTest, NewListStopsTheDownloadsOfPhotosItNoLongerHolds)
{
    // Queued: photo 0 of the old album is never fetched, photo 1 is still wanted.
    list_->setPhotos({url(0), url(1)}, 0);
    list_->setPhotos({url(1), url(2)}, 0);
    EXPECT_EQ(runJobs(), (std::vector<int>{1, 1, 2}));
    EXPECT_TRUE(list_->hasPicture(0) && list_->hasPicture(1));

    // Under way: a stalled transfer of the old album would hold a pool worker
    // for its whole time-out, so the new album stops it.
    fs::remove_all(cache_);
    list_->setPhotos({url(3)}, 0);
    duringDownload_ = [this] { list_->setPhotos({url(4)}, 0); };
    stoppedDownloads_.clear();
    EXPECT_EQ(runJobs(), std::vector<int>{3});
    EXPECT_EQ(stoppedDownloads_, std::vector<bool>{true});
    EXPECT_FALSE(fs::exists(cache_ / PhotoWallList::cacheName(url(3))));
    stoppedDownloads_.clear();
    EXPECT_EQ(runJobs(), std::vector<int>{4});
    EXPECT_EQ(stoppedDownloads_, std::vector<bool>{false});
    EXPECT_TRUE(list_->hasPicture(0));

    // Hiding the wall stops nothing (the photo still fills the cache); its
    // end stops what is under way.
    list_->setPhotos({url(5)}, 0);
    duringDownload_ = [this] { list_->clear(); };
    stoppedDownloads_.clear();
    runJobs();
    list_->setPhotos({url(6)}, 0);
    duringDownload_ = [this] { list_->cancel(); };
    runJobs();
    EXPECT_EQ(stoppedDownloads_, (std::vector<bool>{false, true}));
}

}  // namespace
