// The photo wall's downloads over real HTTP from a loopback server, through
// the program's pool and httpDownload: the order photos are asked for, photos
// sharing a file name in two folders, a missing photo, a download that ends
// after the wall was closed, and a wall destroyed while a download hangs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>

#include "../reception/LoopbackHttpServer.h"
#include "UiApp.h"
#include "net/HttpDownload.h"
#include "net/ThreadPool.h"
#include "ui/PhotoWallWnd.h"

namespace {
using namespace castora3;
namespace fs = std::filesystem;

std::string png(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The program's environment, with its own pool of one worker (so downloads
// run in the order they were queued) and its own cache folder.
struct DownloadRig {
    fs::path cache = fs::temp_directory_path() / ("photo-wall-http-" + std::to_string(::getpid()));
    ThreadPool pool{1};
    LoopbackHttpServer server;

    DownloadRig() { fs::remove_all(cache); }
    ~DownloadRig()
    {
        pool.waitIdle();
        fs::remove_all(cache);
    }
    PhotoWallList::Environment environment()
    {
        PhotoWallList::Environment env = PhotoWallList::programEnvironment();
        env.schedule = [this](std::function<void()> job) { return pool.schedule(std::move(job)); };
        env.cacheDir = [this] { return cache.string(); };
        env.screenSize = [] { return QSize(1920, 1080); };
        return env;
    }
    std::vector<fs::path> cacheFiles() const
    {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(cache, error))
            files.push_back(entry.path());
        return files;
    }
};

QColor currentColour(PhotoWallList& list)
{
    QColor colour;
    list.paintCurrent([&](const QImage& picture) {
        if (!picture.isNull())
            colour = picture.pixelColor(0, 0);
    });
    return colour;
}

TEST(PhotoWallDownloads, TwentyPhotosAreAskedForAroundTheIndexInOrder)
{
    DownloadRig rig;
    std::vector<std::string> urls;
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/pics/" + std::to_string(i) + ".png";
        rig.server.set(path, LoopbackHttpServer::ok(png(Qt::red)));
        urls.push_back(rig.server.url(path));
    }
    auto list = PhotoWallList::create(rig.environment());
    list->setPhotos(urls, 10);
    rig.pool.waitIdle();
    std::vector<std::string> asked;
    for (int i : {10, 11, 12, 13, 14, 9, 8, 7, 6})
        asked.push_back("/pics/" + std::to_string(i) + ".png");
    EXPECT_EQ(rig.server.requested(), asked);
    EXPECT_TRUE(list->hasPicture(10));
    EXPECT_FALSE(list->hasPicture(5));
    EXPECT_EQ(rig.cacheFiles().size(), 9u);

    // Stepping near the end fetches what was not fetched yet.
    for (int i = 0; i < 4; ++i)
        list->step(true);
    rig.pool.waitIdle();
    EXPECT_EQ(rig.server.requested().back(), "/pics/16.png");
    EXPECT_TRUE(list->hasPicture(16));
}

TEST(PhotoWallDownloads, SameNameInTwoFoldersKeepsTwoPicturesAndAMissingOneStaysBlack)
{
    DownloadRig rig;
    rig.server.set("/a/photo.png", LoopbackHttpServer::ok(png(Qt::red)));
    rig.server.set("/b/photo.png", LoopbackHttpServer::ok(png(Qt::blue)));
    auto list = PhotoWallList::create(rig.environment());
    list->setPhotos({rig.server.url("/a/photo.png"), rig.server.url("/b/photo.png"), rig.server.url("/gone.png")},
                    0);
    rig.pool.waitIdle();
    EXPECT_EQ(currentColour(*list), QColor(Qt::red));
    list->step(true);
    EXPECT_EQ(currentColour(*list), QColor(Qt::blue));
    list->step(true);
    EXPECT_FALSE(list->hasPicture(2)) << "404: no picture";
    EXPECT_EQ(rig.cacheFiles().size(), 2u) << "and no file for it";
}

TEST(PhotoWallDownloads, DownloadEndingAfterTheWallClosedIsDiscardedButCached)
{
    DownloadRig rig;
    rig.server.set("/late.png", LoopbackHttpServer::ok(png(Qt::green)));
    std::vector<std::function<void()>> held;
    PhotoWallList::Environment env = rig.environment();
    env.schedule = [&held](std::function<void()> job) {
        held.push_back(std::move(job));
        return true;
    };
    auto list = PhotoWallList::create(env);
    list->setPhotos({rig.server.url("/late.png")}, 0);
    list->clear();  // the wall hides while the download is on its way
    for (auto& job : held)
        job();
    EXPECT_EQ(rig.server.requested(), std::vector<std::string>{"/late.png"});
    EXPECT_EQ(list->count(), 0u);
    EXPECT_EQ(rig.cacheFiles().size(), 1u);

    // The next list finds it in the cache at once.
    held.clear();
    list->setPhotos({rig.server.url("/late.png")}, 0);
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(list->hasPicture(0));
}

TEST(PhotoWallDownloads, DestroyingTheWallStopsAHangingDownload)
{
    uiApp();
    DownloadRig rig;
    // Headers promise more than is ever sent.
    rig.server.set("/slow.png", {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial", true});
    {
        PhotoWallWnd wall(rig.environment());
        wall.setPhotos({rig.server.url("/slow.png")}, 0);
        rig.server.waitStalled();
    }
    // The job ends although the server never finishes; nothing is left behind.
    rig.pool.waitIdle();
    EXPECT_TRUE(rig.cacheFiles().empty());
}

}  // namespace
