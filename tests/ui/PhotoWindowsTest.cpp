// The photo wall and the single-photo view on a real display: shown from a
// phone's thread they cover the screen, take the keyboard (Esc closes them
// through the X server), keep the cursor counter balanced, and paint what
// they hold; the single-photo view reports exactly its transitions; a
// window manager's close takes the way of Esc.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QScreen>

#include <filesystem>
#include <fstream>
#include <thread>

#include "SettleUntil.h"
#include "UiApp.h"
#include "net/AppContext.h"
#include "platform/CursorDisplay.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/testing/RecordingDevices.h"
#include "ui/PhotoWallWnd.h"
#include "ui/SimplePhotoWnd.h"
#include "ui/WindowMessages.h"

namespace {
using namespace castora3;
namespace fs = std::filesystem;

constexpr std::uint16_t kVkEscape = 0x1B;


void pressEscapeOnTheDisplay()
{
    plat::systemInputInjector()->sendKeys({{kVkEscape, false}, {kVkEscape, true}});
}

QRect screenRect() { return QGuiApplication::primaryScreen()->geometry(); }

struct CursorCounter {
    std::shared_ptr<plat::testing::RecordingCursorDisplay> counter =
        std::make_shared<plat::testing::RecordingCursorDisplay>();
    CursorCounter() { plat::installCursorDisplay(counter); }
    ~CursorCounter() { plat::installCursorDisplay(nullptr); }
};

struct Reports : plat::MessageTarget {
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> board;
    bool post(unsigned msg, std::uintptr_t w, std::intptr_t l) override
    {
        if (msg == WM_DRAWING_BOARD)
            board.emplace_back(w, l);
        return true;
    }
    bool send(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t*) override { return false; }
};

class PhotoFolder {
public:
    PhotoFolder()
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~PhotoFolder() { fs::remove_all(path); }
    std::string picture(const std::string& name, QSize size, QColor colour) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const std::string file = (path / name).string();
        image.save(QString::fromStdString(file), "PNG");
        return file;
    }
    const fs::path path = fs::temp_directory_path() / ("photo-windows-" + std::to_string(::getpid()));
};

// A wall whose downloads run at once and write a red picture.
PhotoWallList::Environment immediateEnvironment(const PhotoFolder& folder)
{
    PhotoWallList::Environment env;
    env.schedule = [](std::function<void()> job) {
        job();
        return true;
    };
    env.cacheDir = [&folder] { return folder.path.string(); };
    env.screenSize = [] { return screenRect().size(); };
    env.download = [](const std::string&, const std::string& path, const std::atomic<bool>*) {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image.save(QString::fromStdString(path), "PNG");
    };
    return env;
}

TEST(PhotoWallWindow, ShownFromAPhoneThreadTakesTheScreenAndEscClosesAndEmptiesIt)
{
    uiApp();
    CursorCounter cursor;
    PhotoFolder folder;
    PhotoWallWnd wall(immediateEnvironment(folder));

    std::thread phone([&] {
        wall.setPhotos({"http://phone/a.png", "http://phone/b.png"}, 0);
        wall.show(true);
        wall.show(true);  // already shown: nothing more
    });
    phone.join();
    EXPECT_TRUE(wall.isVisible());
    EXPECT_TRUE(appContext().uiState.photoWallMode);
    ASSERT_TRUE(settleUntil([&] { return wall.QWidget::isVisible() && wall.hasFocus(); }));
    EXPECT_EQ(wall.geometry(), screenRect());
    EXPECT_EQ(cursor.counter->count(), -1);

    // Black around the photo, which is fitted to the screen and centred.
    const QImage shown = wall.grab().toImage();
    const QPoint centre = screenRect().center();
    EXPECT_EQ(shown.pixelColor(centre), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::black));

    pressEscapeOnTheDisplay();
    ASSERT_TRUE(settleUntil([&] { return !wall.QWidget::isVisible(); }));
    EXPECT_FALSE(wall.isVisible());
    EXPECT_FALSE(appContext().uiState.photoWallMode);
    EXPECT_EQ(wall.list().count(), 0u);

    // Hidden twice, shown and hidden again across threads: the counter stays balanced.
    wall.show(false);
    std::thread([&] {
        wall.setPhotos({"http://phone/c.png"}, 0);
        wall.show(true);
        wall.show(false);
    }).join();
    settleAWhile();
    EXPECT_FALSE(wall.QWidget::isVisible());
    EXPECT_EQ(cursor.counter->count(), 0);
    EXPECT_EQ(cursor.counter->steps(), (std::vector<bool>{false, true}));
}

TEST(PhotoWallWindow, EmptyListPaintsBlackAndDestroyingTheShownWallRestoresTheCursor)
{
    uiApp();
    CursorCounter cursor;
    PhotoFolder folder;
    {
        PhotoWallWnd wall(immediateEnvironment(folder));
        wall.show(true);
        ASSERT_TRUE(settleUntil([&] { return wall.QWidget::isVisible(); }));
        EXPECT_EQ(wall.grab().toImage().pixelColor(screenRect().center()), QColor(Qt::black));
    }
    EXPECT_EQ(cursor.counter->count(), 0);
    EXPECT_FALSE(appContext().uiState.photoWallMode);
}

TEST(SimplePhotoView, FitAndPlacementOnAFullHdScreen)
{
    EXPECT_EQ(SimplePhotoWnd::fitToScreen({1920, 1080}, {4000, 3000}), QSize(1440, 1080));
    EXPECT_EQ(SimplePhotoWnd::fitToScreen({1920, 1080}, {1000, 4000}), QSize(270, 1080));
    struct Case {
        float zoom;
        QPoint offset;
        QRect drawn;
    };
    const Case cases[] = {
        {1.0f, {0, 0}, {240, 0, 1440, 1080}},
        {0.5f, {0, 0}, {600, 270, 720, 540}},
        {2.0f, {30, -20}, {-450, -560, 2880, 2160}},
        {0.2f, {0, 0}, {816, 432, 288, 216}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SimplePhotoWnd::placePicture({1440, 1080}, c.zoom, c.offset, {1920, 1080}), c.drawn) << c.zoom;
}

TEST(SimplePhotoView, FitsTheScreenZoomsWithinItsLimitsAndDragsOneToOne)
{
    uiApp();
    PhotoFolder folder;
    auto owner = std::make_shared<Reports>();
    const plat::WindowId ownerId = plat::registerTarget(owner);
    SimplePhotoWnd view(ownerId);

    const std::string big = folder.picture("big.png", QSize(4000, 3000), Qt::blue);
    view.openImage(bedrock::str2wstr(big));
    EXPECT_EQ(view.fittedSize(), SimplePhotoWnd::fitToScreen(screenRect().size(), QSize(4000, 3000)));

    // Thirty steps in from another thread stop at 4.0; out, at 0.2.
    std::thread([&] {
        for (int i = 0; i < 30; ++i)
            view.zoomStep(true);
    }).join();
    EXPECT_FLOAT_EQ(view.zoom(), 4.0f);
    for (int i = 0; i < 60; ++i)
        view.zoomStep(false);
    EXPECT_FLOAT_EQ(view.zoom(), 0.2f);

    // The picture follows the pointer one to one.
    ASSERT_TRUE(settleUntil([&] { return view.QWidget::isVisible(); }));
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    };
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {130, 80}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {130, 80}, Qt::NoButton);
    mouse(QEvent::MouseMove, {300, 300}, Qt::NoButton);
    EXPECT_EQ(view.offset(), QPoint(30, -20));

    // A new picture resets zoom and offset and is drawn centred over the gradient.
    const std::string small = folder.picture("small.png", QSize(40, 30), Qt::green);
    view.openImage(bedrock::str2wstr(small));
    EXPECT_FLOAT_EQ(view.zoom(), 1.0f);
    EXPECT_EQ(view.offset(), QPoint());
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(screenRect().center()), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(0, shown.height() - 1), QColor(0xE1, 0xE1, 0xE1));
    EXPECT_EQ(shown.pixelColor(shown.width() - 1, 0), QColor(0x78, 0x78, 0x78));

    // A file that does not decode leaves the gradient only.
    std::ofstream(folder.path / "broken.png") << "not a picture";
    view.openImage(bedrock::str2wstr((folder.path / "broken.png").string()));
    EXPECT_TRUE(view.picture().isNull());
    EXPECT_TRUE(view.isVisible());
    view.hide();
    plat::unregisterTarget(ownerId);
}

TEST(SimplePhotoView, ReportsEachTransitionOnceAndEscHidesThroughTheBoard)
{
    uiApp();
    PhotoFolder folder;
    auto owner = std::make_shared<Reports>();
    const plat::WindowId ownerId = plat::registerTarget(owner);
    SimplePhotoWnd view(ownerId);
    using Board = std::vector<std::pair<std::uintptr_t, std::intptr_t>>;

    const std::string picture = folder.picture("p.png", QSize(64, 48), Qt::blue);
    view.openImage(bedrock::str2wstr(picture));
    view.openImage(bedrock::str2wstr(picture));  // a second picture while shown: no report
    view.showBoard();                            // already shown: no report
    EXPECT_EQ(owner->board, (Board{{0, 1}}));

    ASSERT_TRUE(settleUntil([&] { return view.QWidget::isVisible() && view.hasFocus(); }));
    EXPECT_EQ(view.geometry(), screenRect());
    pressEscapeOnTheDisplay();
    ASSERT_TRUE(settleUntil([&] { return !view.QWidget::isVisible(); }));
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(owner->board, (Board{{0, 1}, {0, 0}}));

    view.hideBoard();  // already hidden: no report
    view.showBoard();
    view.hide();  // the caller reports this one itself
    EXPECT_EQ(owner->board, (Board{{0, 1}, {0, 0}, {0, 1}}));
    // Shown again without a new picture: the old one, zoom and place stay.
    view.showBoard();
    EXPECT_FALSE(view.picture().isNull());
    plat::unregisterTarget(ownerId);
}

// Alt+F4 on a desktop: the window manager asks the window to close.
TEST(PhotoWindows, AWindowManagersCloseTakesTheWayOfEsc)
{
    uiApp();
    CursorCounter cursor;
    PhotoFolder folder;
    PhotoWallWnd wall(immediateEnvironment(folder));
    wall.setPhotos({"http://phone/a.png"}, 0);
    wall.show(true);
    ASSERT_TRUE(settleUntil([&] { return wall.QWidget::isVisible(); }));
    wall.close();
    ASSERT_TRUE(settleUntil([&] { return !wall.QWidget::isVisible(); }));
    EXPECT_FALSE(wall.isVisible());
    EXPECT_FALSE(appContext().uiState.photoWallMode);
    EXPECT_EQ(wall.list().count(), 0u);
    EXPECT_EQ(cursor.counter->count(), 0);

    auto owner = std::make_shared<Reports>();
    const plat::WindowId ownerId = plat::registerTarget(owner);
    SimplePhotoWnd view(ownerId);
    view.showBoard();
    ASSERT_TRUE(settleUntil([&] { return view.QWidget::isVisible(); }));
    view.close();
    EXPECT_FALSE(view.QWidget::isVisible());
    EXPECT_FALSE(view.isVisible());
    view.showBoard();  // the phone opens the board again: it shows
    EXPECT_TRUE(view.QWidget::isVisible());
    using Board = std::vector<std::pair<std::uintptr_t, std::intptr_t>>;
    EXPECT_EQ(owner->board, (Board{{0, 1}, {0, 0}, {0, 1}}));
    plat::unregisterTarget(ownerId);
}

}  // namespace
