// CInkboardApp: the whiteboard library's application object. It starts when
// the library is loaded (embedded pictures registered, the shared pictures
// loaded, the picture decoder installed) and ends when it is unloaded, on
// the user-interface thread: the waiting picture thread is stopped, the
// board window and its pages are destroyed, the pictures freed.
#pragma once

#include <array>
#include <atomic>
#include <memory>

namespace inkboard {

class InsertImageWaiter;
class PainterMainWnd;
class QtPicture;

class CInkboardApp {
public:
    CInkboardApp();
    ~CInkboardApp();
    CInkboardApp(const CInkboardApp&) = delete;
    CInkboardApp& operator=(const CInkboardApp&) = delete;

    InsertImageWaiter& insertWaiter() { return *waiter_; }

private:
    void loadPictures();
    void destroyBoard();

    std::unique_ptr<QtPicture> rotateIcon_;
    std::array<std::unique_ptr<QtPicture>, 10> stampImages_;
    std::array<std::unique_ptr<QtPicture>, 6> textureImages_;
    std::unique_ptr<InsertImageWaiter> waiter_;
};

// The one board window (null until the first openPainter); read from any thread.
extern std::atomic<PainterMainWnd*> boardWindow;
// The board window exists, has recorded its handle and is shown.
bool isBoardVisible();
// The library's picture thread (pictures sent before the board showed).
InsertImageWaiter& theInsertWaiter();

}  // namespace inkboard
