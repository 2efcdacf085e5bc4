// The board's PDF export (see PdfExport.h).
#include "PdfExport.h"

#include <vector>

#include "PainterMainWnd.h"
#include "WorkDir.h"
#include "bedrock/Bedrock.h"
#include "export/PdfWriter.h"
#include "export/WaitWnd.h"
#include "glossa/Glossa.h"
#include "model/BoardState.h"
#include "model/Page.h"
#include "view/BoardPrompts.h"
#include "view/GraphicsView.h"
#include "view/PageRender.h"

namespace inkboard {

namespace {

// What the worker reads, taken once before it starts: the canvas may not
// be asked again while it runs.
struct WorkerJob {
    std::string path;
    std::vector<Page*> pages;
    int width = 0;
    int height = 0;
    std::uint32_t background = 0;
    std::string pictureDir;
};

PdfWriteResult writeBoardPdf(const WorkerJob& job)
{
    // Each page is rendered on one helper thread; the pages' selection is
    // lost, as it is on the board.
    const PageRenderer render = [&job](std::size_t i) {
        job.pages[i]->deselectAll();
        return renderPageBitmap(*job.pages[i], job.width, job.height, job.background);
    };
    return writePdf(job.path, job.pages.size(), render, job.pictureDir);
}

void exportPdfThread(const WorkerJob& job, PdfWriteResult& result) { result = writeBoardPdf(job); }

}  // namespace

bool exportPdf(const std::wstring& path, PainterMainWnd& board)
{
    GraphicsView* canvas = board.canvas();
    // A fading stroke would go on changing its page while the worker reads it.
    canvas->stopFadingPen();
    const std::string workDir = getWorkDir();
    const WorkerJob job{bedrock::wstr2str(path), board.pages(), canvasWidth.load(), canvasHeight.load(),
                        boardBackground.load(), workDir.empty() ? std::string() : workDir + "/bmp2png2pdf"};
    PdfWriteResult result;
    bool held = false;
    if (job.pictureDir.empty()) {
        result.error = "no work folder";
    } else if (job.pages.size() <= kMaxPagesWithoutWorker) {
        result = writeBoardPdf(job);
    } else {
        held = true;
        board.setHold(true);
        canvas->setFrozen(true);
        WaitWnd::runWorker(&board, glossa::translate(L"正在导出，请等待", "paintermainwnd"),
                           [&job, &result] { exportPdfThread(job, result); });
        canvas->setFrozen(false);
    }
    // The items the export deselected belong to the back buffer again.
    canvas->redrawBackBuffer();
    canvas->update();
    if (held) board.setHold(false);
    if (!result.ok) {
        bedrock::logout("whiteboard: the PDF %s was not written: %s", job.path.c_str(), result.error.c_str());
        board.prompts().showError(glossa::translate(L"保存文件失败", "paintermainwnd"));
    }
    return result.ok;
}

}  // namespace inkboard
