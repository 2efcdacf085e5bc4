// The board's documents: the whole board saved to a ".wbd" file, and the
// pages of one opened after the board's own, through the work folder.
#pragma once

#include <string>

namespace inkboard {

class PainterMainWnd;

// False, with a log line, when the document could not be written whole; an
// existing file at target then stays as it was.
bool saveBoard(const PainterMainWnd& board, const std::wstring& target);
// Appends the document's pages and refreshes the toolbar; false, adding
// nothing, when the document is refused or unreadable.
bool openBoard(const std::wstring& path, PainterMainWnd& board);

}  // namespace inkboard
