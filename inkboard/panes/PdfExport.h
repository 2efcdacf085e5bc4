// The board's PDF export: every page, in order, as one PDF page of the
// canvas's size. Five pages or fewer are written at once on the
// user-interface thread; more go to a worker thread under the wait dialog,
// while the board holds back every message that would change pages and the
// canvas shows its last picture. A failed export is logged, said to the
// user, and leaves the file it was to replace as it was.
#pragma once

#include <cstddef>
#include <string>

namespace inkboard {

class PainterMainWnd;

constexpr std::size_t kMaxPagesWithoutWorker = 5;

// True when the PDF was written.
bool exportPdf(const std::wstring& path, PainterMainWnd& board);

}  // namespace inkboard
