// The twelve functions the whiteboard library exports. openPainter and
// insertImage create windows and run on the user-interface thread; the
// others read or store one word, copy a string and post to the board window,
// from any thread. Strings stay the caller's: what the board keeps is copied,
// and every copy is freed by the board's handler or, when a post fails, here.
#include <QCoreApplication>
#include <cstdint>
#include <memory>
#include <string>

#include "CInkboardApp.h"
#include "InsertImageWaiter.h"
#include "PainterMainWnd.h"
#include "RotateAngle.h"
#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "platform/Messages.h"

#define INKBOARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace inkboard {
namespace {

bool postToBoard(unsigned msg, std::uintptr_t wParam)
{
    const std::uint64_t board = boardHandle.load();
    return board != 0 && plat::postMessage(board, msg, wParam, 0);
}

// Posts a heap copy of text; the copy is freed here when the post fails.
void postCopy(unsigned msg, const wchar_t* text)
{
    auto copy = std::make_unique<std::wstring>(text ? text : L"");
    if (postToBoard(msg, reinterpret_cast<std::uintptr_t>(copy.get()))) copy.release();
}

}  // namespace
}  // namespace inkboard

using namespace inkboard;

INKBOARD_EXPORT void openPainter()
{
    if (!QCoreApplication::instance()) {
        bedrock::logout("openPainter: no application is running");
        return;
    }
    if (!boardWindow.load()) {
        // Without a language file the board shows its own texts.
        glossa::loadLanguage("language/" + glossa::getLocalLangID() + ".xml");
        boardWindow.store(new PainterMainWnd());
    }
    PainterMainWnd* window = boardWindow.load();
    if (!window->isShown()) window->showPainter(true, true);
}

INKBOARD_EXPORT int isPainterOpened() { return isBoardVisible() ? 1 : 0; }

INKBOARD_EXPORT void closePainter()
{
    if (isBoardVisible()) postToBoard(WM_BOARD_HIDE, 0);
}

INKBOARD_EXPORT void setOwner(std::uint64_t owner) { ownerHandle.store(owner); }

INKBOARD_EXPORT void imageZoom(int zoomIn)
{
    if (isBoardVisible()) postToBoard(WM_IMAGE_ZOOM, zoomIn != 0 ? 1 : 0);
}

INKBOARD_EXPORT void clearPainter()
{
    if (boardWindow.load() && boardHandle.load() != 0) postToBoard(WM_BOARD_CLEAR, 0);
}

INKBOARD_EXPORT void nextPage(int next)
{
    if (isBoardVisible()) postToBoard(WM_PAGE_TURN, next != 0 ? 1 : 0);
}

INKBOARD_EXPORT void insertImage(const wchar_t* path)
{
    if (!path) return;
    if (isBoardVisible()) {
        postCopy(WM_INSERT_IMAGE, path);
        return;
    }
    theInsertWaiter().add(std::make_unique<std::wstring>(path));
    openPainter();
}

INKBOARD_EXPORT void setRotateAngle(float degrees)
{
    int whole = 0;
    if (!wholeDegrees(degrees, whole)) return;
    if (isBoardVisible()) postToBoard(WM_ITEM_ROTATE, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(whole)));
}

INKBOARD_EXPORT void setTopMost(int on) { topMost.store(on != 0 ? 1 : 0); }

INKBOARD_EXPORT void setInputText(const wchar_t* text)
{
    if (text && isBoardVisible()) postCopy(WM_INPUT_TEXT, text);
}

INKBOARD_EXPORT void setPainterBackground(std::uint32_t colorRef) { boardBackground.store(colorRef); }
