// CInkboardApp: start and end of the whiteboard library (see CInkboardApp.h).
#include "CInkboardApp.h"

#include <QCoreApplication>
#include <QThread>

#include "InsertImageWaiter.h"
#include "PainterMainWnd.h"
#include "bedrock/Bedrock.h"
#include "bedrock/BedrockGraphics.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "platform/Messages.h"
#include "view/QtPicture.h"

// The embedded pictures (":/inkboard/png/<id>.png"). Registered by hand:
// the order in which the library's static objects start is not defined.
static void registerPictures() { Q_INIT_RESOURCE(inkboard_pictures); }
static void unregisterPictures() { Q_CLEANUP_RESOURCE(inkboard_pictures); }

namespace inkboard {

std::atomic<PainterMainWnd*> boardWindow{nullptr};

namespace {

constexpr int kRotateIcon = 2019;
constexpr std::array<int, 10> kStampIds{2030, 2025, 2029, 2034, 2033, 2032, 2028, 2026, 2027, 2031};
constexpr std::array<int, 6> kTextureIds{2056, 2057, 2058, 2059, 2060, 2061};

std::unique_ptr<QtPicture> loadPicture(int id)
{
    auto image = bedrock::loadImageFromRes("inkboard", id);
    return image ? std::make_unique<QtPicture>(*image) : nullptr;
}

bool postInsert(std::wstring* copy)
{
    const std::uint64_t board = boardHandle.load();
    return board != 0 && plat::postMessage(board, WM_INSERT_IMAGE, reinterpret_cast<std::uintptr_t>(copy), 0);
}

// One instance, started when the library is loaded and ended when it is unloaded.
CInkboardApp theApp;

}  // namespace

InsertImageWaiter& theInsertWaiter() { return theApp.insertWaiter(); }

bool isBoardVisible()
{
    const PainterMainWnd* window = boardWindow.load();
    return window && boardHandle.load() != 0 && window->isShown();
}

CInkboardApp::CInkboardApp()
{
    registerPictures();
    loadPictures();
    setPictureCodec(&qtPictureCodec());
    waiter_ = std::make_unique<InsertImageWaiter>(&isBoardVisible, &postInsert);
    boardHandle.store(0);
    ownerHandle.store(0);
}

CInkboardApp::~CInkboardApp()
{
    // A picture thread still polling would run code that is about to go.
    waiter_->stop();
    destroyBoard();
    SharedPictures& shared = sharedPictures();
    shared = SharedPictures{};
    rotateIcon_.reset();
    for (auto it = stampImages_.rbegin(); it != stampImages_.rend(); ++it) it->reset();
    for (auto it = textureImages_.rbegin(); it != textureImages_.rend(); ++it) it->reset();
    setPictureCodec(nullptr);
    unregisterPictures();
}

void CInkboardApp::loadPictures()
{
    // A picture that fails to load leaves its place empty; the order stays.
    SharedPictures& shared = sharedPictures();
    rotateIcon_ = loadPicture(kRotateIcon);
    shared.rotateIcon = rotateIcon_.get();
    for (std::size_t i = 0; i < kStampIds.size(); ++i) {
        stampImages_[i] = loadPicture(kStampIds[i]);
        shared.stampImages[i] = stampImages_[i].get();
    }
    for (std::size_t i = 0; i < kTextureIds.size(); ++i) {
        textureImages_[i] = loadPicture(kTextureIds[i]);
        shared.textureImages[i] = textureImages_[i].get();
    }
}

void CInkboardApp::destroyBoard()
{
    PainterMainWnd* window = boardWindow.exchange(nullptr);
    boardHandle.store(0);
    if (!window) return;
    // Windows can only go on the thread that runs the application, while it
    // runs; at a process exit that skipped the unload they are left to the end.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        bedrock::logout("whiteboard unloaded off the user-interface thread: its window is left");
        return;
    }
    window->drainForDestruction();
    delete window;
}

}  // namespace inkboard
