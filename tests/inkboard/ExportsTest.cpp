// The built library as the program binds it: loaded with dlopen, driven
// through its twelve exports with a recording owner, from several threads,
// and unloaded for good (a second load starts afresh).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "BoardTestSupport.h"

using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// The library path is the build's binary folder macro joined with the file name by literal
// concatenation.
const std::string kLibrary = CASTORA_BIN_DIR "/libInkboard.so";
// The notice the board posts to its owner: wParam 0, lParam 1 when shown and 0 when hidden, as
// every expectation below reads it.
constexpr unsigned kWmDrawingBoard = 0x0400 + 340;
constexpr QRgb kRed = 0xFFFF0000;

// RTLD_NOLOAD returns a handle only if the library is already loaded and never loads it; that
// handle's extra reference is dropped at once, so the check itself keeps nothing loaded.
bool libraryLoaded()
{
    void* h = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The names a shared object defines in its dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
        const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (std::size_t s = 0; s < count; ++s) {
            if (symbols[s].st_shndx == SHN_UNDEF || symbols[s].st_name == 0) continue;
            names.insert(strings + symbols[s].st_name);
        }
    }
    return names;
}

// A handle plus one pointer per export. load uses RTLD_NOW so unresolved symbols fail at load
// time, and RTLD_LOCAL so the names stay out of the global symbol scope. ASSERT_TRUE in resolve
// ends only resolve, so load still returns true and the test is marked failed.
struct Board {
    void* module = nullptr;
    void (*openPainter)() = nullptr;
    int (*isPainterOpened)() = nullptr;
    void (*closePainter)() = nullptr;
    void (*setOwner)(std::uint64_t) = nullptr;
    void (*imageZoom)(int) = nullptr;
    void (*clearPainter)() = nullptr;
    void (*nextPage)(int) = nullptr;
    void (*insertImage)(const wchar_t*) = nullptr;
    void (*setRotateAngle)(float) = nullptr;
    void (*setTopMost)(int) = nullptr;
    void (*setInputText)(const wchar_t*) = nullptr;
    void (*setPainterBackground)(std::uint32_t) = nullptr;

    bool load()
    {
        module = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return false;
        resolve(openPainter, "openPainter");
        resolve(isPainterOpened, "isPainterOpened");
        resolve(closePainter, "closePainter");
        resolve(setOwner, "setOwner");
        resolve(imageZoom, "imageZoom");
        resolve(clearPainter, "clearPainter");
        resolve(nextPage, "nextPage");
        resolve(insertImage, "insertImage");
        resolve(setRotateAngle, "setRotateAngle");
        resolve(setTopMost, "setTopMost");
        resolve(setInputText, "setInputText");
        resolve(setPainterBackground, "setPainterBackground");
        return true;
    }
    void unload()
    {
        // module is reset to null, so calling unload twice closes the handle only once.
        if (module) dlclose(module);
        module = nullptr;
    }
    template <typename Fn>
    void resolve(Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn>(dlsym(module, name));
        ASSERT_TRUE(fn) << name;
    }
};

// The board's canvas, found among the application's windows.
QWidget* canvas()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != "PainterMainWnd") continue;
        if (auto* c = top->findChild<QWidget*>("GraphicsView")) return c;
    }
    return nullptr;
}

// Grabs the canvas and reads its middle pixel; returns 0 when there is no canvas.
QRgb centrePixel()
{
    QWidget* c = canvas();
    if (!c) return 0;
    return c->grab().toImage().pixel(c->width() / 2, c->height() / 2);
}

class ExportsTest : public ::testing::Test {
protected:
    // SetUp insists the library is not yet loaded, so each test starts from fresh library state;
    // TearDown checks that dlclose really removed it.
    void SetUp() override
    {
        app();
        ASSERT_FALSE(libraryLoaded());
        ASSERT_TRUE(board.load());
        dir = fs::temp_directory_path() / ("inkboard-exports-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        board.unload();
        EXPECT_FALSE(libraryLoaded());
        fs::remove_all(dir);
    }
    // Saves a 300 x 200 solid red PNG at dir/name, creating any missing folders, and returns its
    // wide path for the wide-string exports.
    std::wstring redPicture(const std::string& name)
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        image.save(QString::fromStdString(path.string()), "PNG");
        return path.wstring();
    }
    std::vector<Posted> notices() const { return owner.recorder->posts(); }

    Board board;
    RecordingWindow owner;
    fs::path dir;
};

}  // namespace

TEST(InkboardLibrary, ExportsExactlyTheTwelveNames)
{
    const std::set<std::string> want{"openPainter",    "closePainter",   "isPainterOpened", "setOwner",
                                     "imageZoom",      "clearPainter",   "nextPage",        "insertImage",
                                     "setRotateAngle", "setTopMost",     "setInputText",    "setPainterBackground"};
    // An exact set: any extra defined dynamic symbol fails the test as much as a missing one.
    EXPECT_EQ(definedDynamicSymbols(kLibrary), want);
}

// Before openPainter every call is ignored: nothing opened, no notice to the owner, and no canvas
// window created.
TEST_F(ExportsTest, NothingHappensBeforeTheBoardExists)
{
    board.setOwner(owner.id);
    board.closePainter();
    board.nextPage(1);
    board.imageZoom(1);
    board.setRotateAngle(10);
    board.setInputText(L"dropped");
    board.clearPainter();
    flushPosted();
    EXPECT_EQ(board.isPainterOpened(), 0);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(canvas(), nullptr);
}

TEST_F(ExportsTest, OpenNotifiesOnceAndCloseHides)
{
    board.setOwner(owner.id);
    board.openPainter();
    // A second open while shown posts no second notice; closing is asynchronous, so the test waits
    // for isPainterOpened to reach 0.
    board.openPainter();
    EXPECT_EQ(board.isPainterOpened(), 1);
    EXPECT_EQ(notices(), (std::vector<Posted>{{kWmDrawingBoard, 0, 1}}));
    board.closePainter();
    EXPECT_TRUE(processUntil([&] { return board.isPainterOpened() == 0; }));
    EXPECT_EQ(notices(), (std::vector<Posted>{{kWmDrawingBoard, 0, 1}, {kWmDrawingBoard, 0, 0}}));
    // Hidden: page turns, zoom and text go nowhere, and nobody is told.
    board.nextPage(1);
    board.imageZoom(0);
    board.setInputText(L"lost");
    flushPosted();
    EXPECT_EQ(notices().size(), 2u);
}

TEST_F(ExportsTest, InsertOnANewBoardShowsItAndThePictureArrivesWithItsWholePath)
{
    board.setOwner(owner.id);
    std::string deep;
    while (deep.size() < 560) deep += "a-rather-long-folder-name/";
    const std::wstring path = redPicture(deep + "photo.png");
    ASSERT_GE(path.size(), 600u);
    board.insertImage(path.c_str());
    // insertImage alone builds and shows the board, with a single show notice.
    EXPECT_EQ(board.isPainterOpened(), 1);
    EXPECT_TRUE(processUntil([] { return centrePixel() == kRed; }));
    EXPECT_EQ(notices(), (std::vector<Posted>{{kWmDrawingBoard, 0, 1}}));
}

// Clearing a hidden board posts nothing; after reopening, the centre is neither missing (0) nor
// red, so the picture is gone.
TEST_F(ExportsTest, ClearOnAHiddenBoardEmptiesItSilently)
{
    board.setOwner(owner.id);
    board.openPainter();
    const std::wstring path = redPicture("photo.png");
    board.insertImage(path.c_str());
    ASSERT_TRUE(processUntil([] { return centrePixel() == kRed; }));
    board.closePainter();
    ASSERT_TRUE(processUntil([&] { return board.isPainterOpened() == 0; }));
    owner.recorder->clear();
    board.clearPainter();
    flushPosted();
    EXPECT_TRUE(notices().empty());
    board.openPainter();
    EXPECT_TRUE(processUntil([] { return centrePixel() != 0 && centrePixel() != kRed; }));
}

// Clearing a shown board hides it and posts exactly one hide notice.
TEST_F(ExportsTest, ClearOnAVisibleBoardHidesItWithOneNotice)
{
    board.setOwner(owner.id);
    board.openPainter();
    owner.recorder->clear();
    board.clearPainter();
    EXPECT_TRUE(processUntil([&] { return board.isPainterOpened() == 0; }));
    flushPosted();
    EXPECT_EQ(notices(), (std::vector<Posted>{{kWmDrawingBoard, 0, 0}}));
}

// Changing the background leaves the current rendering alone; only after clearPainter starts a new
// page and the board is reopened does the centre turn red.
TEST_F(ExportsTest, BackgroundShowsFromTheNextRender)
{
    board.openPainter();
    const QRgb before = centrePixel();
    board.setPainterBackground(0x000000FF);  // red as a colour reference
    EXPECT_EQ(centrePixel(), before);
    board.clearPainter();  // a new page: rendered again
    flushPosted();
    board.openPainter();
    EXPECT_TRUE(processUntil([] { return centrePixel() == kRed; }));
}

// Without setOwner, open and close still work and nothing is recorded.
TEST_F(ExportsTest, WithoutAnOwnerOpeningAndClosingStillWork)
{
    board.openPainter();
    EXPECT_EQ(board.isPainterOpened(), 1);
    board.closePainter();
    EXPECT_TRUE(processUntil([&] { return board.isPainterOpened() == 0; }));
    EXPECT_TRUE(notices().empty());
}

TEST_F(ExportsTest, OtherThreadsCallWhileTheBoardOpensAndCloses)
{
    board.setOwner(owner.id);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    // Four threads call every export but openPainter while the main thread opens the board twenty
    // times, each round waiting until it is closed again.
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                board.isPainterOpened();
                board.setInputText(L"text from a phone");
                board.nextPage(i % 2);
                board.imageZoom(i % 2);
                board.setRotateAngle(static_cast<float>(i % 7) - 3.5f);
                board.setTopMost(i % 2);
                board.setPainterBackground(0x0043452D);
                // Only thread 0 closes, on every 50th iteration (i = 0, 50, 100, ...).
                if (t == 0 && i % 50 == 0) board.closePainter();
                std::this_thread::yield();
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        board.openPainter();
        processUntil([&] { return board.isPainterOpened() == 0; });
    }
    stop = true;
    for (auto& c : callers) c.join();
    flushPosted();
    // Every notice of a show is followed by one of a hide, in turn.
    const std::vector<Posted> seen = notices();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].msg, kWmDrawingBoard);
        // Even positions must be shows (lParam 1) and odd ones hides (lParam 0), so the sequence
        // starts with a show and never repeats a state.
        EXPECT_EQ(seen[i].lParam, i % 2 == 0 ? 1 : 0) << i;
    }
}

TEST_F(ExportsTest, UnloadedForGoodAndLoadedAfresh)
{
    board.setOwner(owner.id);
    board.openPainter();
    const std::wstring path = redPicture("photo.png");
    board.insertImage(path.c_str());
    board.setInputText(L"queued when the library goes");
    // Unloaded while a picture and text may still be pending; afterwards the library must be gone
    // and its windows with it.
    board.unload();
    EXPECT_FALSE(libraryLoaded());
    EXPECT_EQ(canvas(), nullptr);
    owner.recorder->clear();
    ASSERT_TRUE(board.load());
    // After a fresh load the board starts closed, posts one show notice, and shows no trace of the
    // earlier picture.
    EXPECT_EQ(board.isPainterOpened(), 0);
    board.setOwner(owner.id);
    board.openPainter();
    EXPECT_EQ(notices(), (std::vector<Posted>{{kWmDrawingBoard, 0, 1}}));
    EXPECT_NE(centrePixel(), kRed);
}

// No application at all: the board cannot show, so the picture waits on its
// thread; unloading must stop that thread, not leave it polling freed code.
TEST(InkboardLibraryAlone, UnloadStopsThePictureStillWaiting)
{
    // Runs only when the process has no Qt application; otherwise it is skipped.
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
    Board board;
    ASSERT_TRUE(board.load());
    board.insertImage(L"/nowhere/photo.png");
    // Without an application the board stays unopened after insertImage.
    EXPECT_EQ(board.isPainterOpened(), 0);
    board.unload();
    EXPECT_FALSE(libraryLoaded());
}
