// The board's documents (see BoardFile.h).
#include "BoardFile.h"

#include "PainterMainWnd.h"
#include "WorkDir.h"
#include "model/BoardDocument.h"
#include "model/Page.h"
#include "view/GraphicsView.h"

namespace inkboard {

// Passes the board's pages and the work folder to the three-argument saveBoard and returns its
// result unchanged.
bool saveBoard(const PainterMainWnd& board, const std::wstring& target)
{
    return saveBoard(board.pages(), target, getWorkDir());
}

bool openBoard(const std::wstring& path, PainterMainWnd& board)
{
    std::vector<std::unique_ptr<Page>> pages;
    // Pages are read into a local vector first, so a failed open leaves the board's own pages as
    // they were; only on success are they moved onto the end.
    if (!openBoard(path, getWorkDir(), board.canvas(), pages)) return false;
    board.appendPages(std::move(pages));
    return true;
}

}  // namespace inkboard
