// PainterMainWnd: the whiteboard's main window (see PainterMainWnd.h).
#include "PainterMainWnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "PaneBoardLink.h"
#include "PaneBrush.h"
#include "PaneFont.h"
#include "PaneMenu.h"
#include "PanePage.h"
#include "PaneShape.h"
#include "PaneToolbar.h"
#include "WorkDir.h"
#include "export/DocumentImport.h"
#include "bedrock/Bedrock.h"
#include "model/BoardMessages.h"
#include "model/BoardState.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/Picture.h"
#include "platform/Messages.h"
#include "platform/System.h"
#include "view/CaptureWnd.h"
#include "view/DialogPrompts.h"
#include "view/GraphicsView.h"

namespace inkboard {

namespace {

constexpr int kPageStripWidth = 342;
// How long the board waits, loop running, for it to leave the screen before a capture.
constexpr int kCaptureSettleMs = 300;
constexpr unsigned kMaxPictureLoaders = 4;

// The messages that change pages, items or the selection: held back while
// the PDF export reads the pages.
bool changesPages(unsigned msg)
{
    switch (msg) {
    case WM_PAGE_SELECT:
    case WM_INPUT_TEXT:
    case WM_INSERT_IMAGE:
    case WM_BOARD_CLEAR:
    case WM_IMAGE_ZOOM:
    case WM_PAGE_TURN:
    case WM_ITEM_ROTATE:
    case plat::WM_DISPLAYCHANGE:  // a new size would rebuild the canvas the export reads
        return true;
    default:
        return false;
    }
}

// The heap copy a message carries, owned from here on; null for the others.
std::unique_ptr<std::wstring> takeCopy(unsigned msg, std::uintptr_t wParam)
{
    if ((msg != WM_INPUT_TEXT && msg != WM_INSERT_IMAGE) || wParam == 0) return nullptr;
    return std::unique_ptr<std::wstring>(reinterpret_cast<std::wstring*>(wParam));
}

// Decodes the converted pages on a few threads: a document's pages are many
// large pictures. The items belong to no page yet, and the user-interface
// thread only serves sent messages meanwhile, so nothing resizes the canvas
// the items fit themselves to.
std::vector<bool> loadPictures(std::vector<std::unique_ptr<ImageItem>>& images, const std::vector<std::string>& paths)
{
    std::vector<char> loaded(images.size(), 0);
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned> running{0};
    auto load = [&] {
        for (std::size_t i = next++; i < images.size(); i = next++) {
            loaded[i] = images[i]->load(bedrock::str2wstr(paths[i]), true, true) ? 1 : 0;
        }
        --running;
    };
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxPictureLoaders);
    std::vector<std::thread> loaders;
    for (unsigned i = 0; i < count && i < images.size(); ++i) {
        ++running;
        loaders.emplace_back(load);
    }
    plat::waitServingMessages([&] { return running.load() == 0; }, 2);
    for (std::thread& t : loaders) t.join();
    return std::vector<bool>(loaded.begin(), loaded.end());
}

int toolbarHeight(int cy) { return cy <= 600 ? 48 : cy <= 800 ? 56 : 64; }

}  // namespace

PainterMainWnd::PainterMainWnd() : plat::MessageWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("PainterMainWnd");
    setAttribute(Qt::WA_NoSystemBackground);
    pages_.push_back(std::make_unique<Page>());
    canvas_ = new GraphicsView(this, id());
    canvas_->setGeometry(0, 0, 10, 10);
    canvas_->setPage(pages_.front().get());
    canvas_->setMode(kModePen, true);
    paneBoard_ = std::make_unique<PaneBoardLink>(*this);
    penPane_ = new PaneBrush(this, *paneBoard_);
    shapePane_ = new PaneShape(this, *paneBoard_);
    pageStrip_ = new PanePage(this, id());
    fileMenu_ = new PaneMenu(*this);
    textPane_ = new PaneFont(this, [this](const TextStyle& style) { setTextStyle(style); });
    popups_ = {penPane_, shapePane_, pageStrip_, fileMenu_, textPane_};
    toolbar_ = new PaneToolbar(this, *paneBoard_);
    initialised_ = true;
    const plat::ScreenSize screen = plat::primaryScreenSize();
    setGeometry(0, 0, std::max(screen.width, 1), std::max(screen.height, 1));
    layout(width(), height());
    raise();
    watchDisplayChanges();
    boardHandle.store(id());
}

PainterMainWnd::~PainterMainWnd()
{
    closing_ = true;
    std::uint64_t mine = id();
    boardHandle.compare_exchange_strong(mine, 0);
    for (const Held& h : heldMessages_) freeCarried(h.msg, h.wParam);
    heldMessages_.clear();
    canvas_->setPage(nullptr);
    while (!pages_.empty()) pages_.pop_back();
}

void PainterMainWnd::freeCarried(unsigned msg, std::uintptr_t wParam) { takeCopy(msg, wParam); }

void PainterMainWnd::drainForDestruction()
{
    closing_ = true;
    QCoreApplication::sendPostedEvents(this, 0);
}

std::vector<Page*> PainterMainWnd::pages() const
{
    std::vector<Page*> out;
    out.reserve(pages_.size());
    for (const auto& p : pages_) out.push_back(p.get());
    return out;
}

int PainterMainWnd::currentPageIndex() const
{
    const Page* current = canvas_->page();
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].get() == current) return static_cast<int>(i);
    }
    return -1;
}

void PainterMainWnd::showPainter(bool notify, bool show)
{
    if (capturing_ && !captureCancelled_) {
        // The capture has the board out of sight, yet it counts as shown: a
        // show changes nothing, a hide ends the capture as a cancel and the
        // board stays hidden. From then on the board is plainly hidden: a
        // show that follows before the capture has wound up brings it back.
        if (show) return;
        captureCancelled_ = true;
        if (capture_) capture_->cancel();
    } else if (show) {
        if (isVisible()) return;
        showWindow();
    } else {
        if (!isVisible()) return;
        hidePanes();
        toolbar_->hide();
        hide();
    }
    shown_.store(show);
    const plat::WindowId owner = ownerHandle.load();
    if (notify && owner != 0) plat::postMessage(owner, WM_DRAWING_BOARD, 0, show ? 1 : 0);
}

void PainterMainWnd::showWindow()
{
    const bool above = topMost.load() != 0;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != above) setWindowFlag(Qt::WindowStaysOnTopHint, above);
    QWidget::show();
    raise();
    activateWindow();
    canvas_->setFocus(Qt::ActiveWindowFocusReason);
    layout(width(), height());
    // A clear while hidden left the toolbar telling of pages that are gone.
    refreshToolbar();
    // Plain window show and hide: the pane's re-show delay must never keep
    // the toolbar away from a board shown again at once.
    toolbar_->show();
    toolbar_->raise();
}

void PainterMainWnd::hidePanes()
{
    for (PopupPane* pane : popups_) pane->show(false);
}

void PainterMainWnd::togglePane(PopupPane* pane, int x, int y)
{
    for (PopupPane* p : popups_) {
        if (p == pane)
            p->popupAt(!p->isPaneVisible(), x, y);
        else
            p->show(false);
    }
}

void PainterMainWnd::togglePageStrip()
{
    if (pageStrip_->isPaneVisible()) {
        pageStrip_->show(false);
        return;
    }
    const int toolbarTop = toolbar_->geometry().top() - mapToGlobal(QPoint(0, 0)).y();
    const QPoint at = mapToGlobal(QPoint(width() - kPageStripWidth, 0));
    pageStrip_->setGeometry(at.x(), at.y(), kPageStripWidth, std::max(1, toolbarTop));
    pageStrip_->setPages(pages(), canvas_->page());
    pageStrip_->show(true);
}

void PainterMainWnd::layout(int cx, int cy)
{
    if (!initialised_) return;
    canvas_->setGeometry(0, 0, cx, cy);
    const int h = toolbarHeight(cy);
    const QSize background = toolbar_->backgroundSize();
    const double aspect = background.height() > 0 ? double(background.width()) / background.height() : 1364.0 / 90.0;
    const double w = h * aspect;
    const QPoint at = mapToGlobal(QPoint(static_cast<int>((cx - w) / 2), cy - h));
    toolbar_->setGeometry(at.x(), at.y(), static_cast<int>(w), h);
    if (isVisible()) {
        toolbar_->show();
        toolbar_->raise();
    }
}

void PainterMainWnd::resizeEvent(QResizeEvent* e)
{
    plat::MessageWindow::resizeEvent(e);
    layout(width(), height());
}

void PainterMainWnd::showPage(Page* page) { canvas_->setPage(page); }

void PainterMainWnd::refreshToolbar()
{
    toolbar_->updateStates();
    toolbar_->redraw();
}

void PainterMainWnd::nextPage()
{
    const int p = currentPageIndex();
    if (p >= 0 && p + 1 < static_cast<int>(pages_.size())) showPage(pages_[static_cast<std::size_t>(p + 1)].get());
    toolbar_->updateStates();
}

void PainterMainWnd::previousPage()
{
    const int p = currentPageIndex();
    if (p >= 1) showPage(pages_[static_cast<std::size_t>(p - 1)].get());
    toolbar_->updateStates();
}

Page* PainterMainWnd::insertPageAfterCurrent()
{
    const int current = currentPageIndex();
    const auto at = pages_.begin() + (current < 0 ? static_cast<std::ptrdiff_t>(pages_.size()) : current + 1);
    return pages_.insert(at, std::make_unique<Page>())->get();
}

void PainterMainWnd::selectPage(std::uintptr_t wParam)
{
    const auto index = static_cast<std::intptr_t>(wParam);
    if (index < 0 || index >= static_cast<std::intptr_t>(pages_.size())) return;
    showPage(pages_[static_cast<std::size_t>(index)].get());
    refreshToolbar();
}

void PainterMainWnd::insertPicture(const std::wstring& path)
{
    Page* page = canvas_->page();
    if (!page) return;
    const std::string narrow = bedrock::wstr2str(path);
    std::error_code error;
    const auto size = std::filesystem::file_size(narrow, error);
    if (!error && size > static_cast<std::uintmax_t>(ImageItem::kMaxFileBytes)) {
        bedrock::logout("picture %s refused: %llu bytes is over the limit", narrow.c_str(),
                        static_cast<unsigned long long>(size));
        return;
    }
    // The same picture sent again (under any name) selects the copy already there.
    std::string md5;
    if (bedrock::getMd5(narrow, md5)) {
        for (ImageItem* image : page->imageItems()) {
            if (image->md5() != md5) continue;
            image->setSelected(true);
            canvas_->redrawBackBuffer();
            canvas_->update();
            refreshToolbar();
            return;
        }
    }
    auto image = std::make_unique<ImageItem>(RectF{}, canvas_);
    if (!image->load(path, true, true)) return;
    ImageItem* added = page->addImage(std::move(image), *canvas_);
    // The change of tool deselects everything; the new picture ends selected.
    canvas_->setMode(kModeSelect, false);
    added->setSelected(true);
    canvas_->redrawBackBuffer();
    canvas_->update();
    refreshToolbar();
}

void PainterMainWnd::insertImageFile(const std::wstring& path)
{
    auto image = std::make_unique<ImageItem>(RectF{}, canvas_);
    if (!image->load(path, true, false)) return;
    Page* page = canvas_->page();
    if (!page) return;
    ImageItem* added = image.get();
    page->addItem(std::move(image));
    canvas_->redrawBackBuffer();
    plat::postMessage(id(), WM_BOARD_CHANGED, 0, 0);
    canvas_->setMode(kModeSelect, true);
    added->setSelected(true);
    canvas_->redrawBackBuffer();
    canvas_->update();
    refreshToolbar();
}

void PainterMainWnd::setTextStyle(const TextStyle& style) { canvas_->setTextStyle(style); }

void PainterMainWnd::appendPages(std::vector<std::unique_ptr<Page>> pages)
{
    for (auto& page : pages) pages_.push_back(std::move(page));
    refreshToolbar();
}

void PainterMainWnd::clearBoard()
{
    // The canvas lets go of the old page (ending its fading stroke) before
    // the page is freed; the new page may even reuse its address.
    canvas_->setPage(nullptr);
    while (!pages_.empty()) pages_.pop_back();
    pages_.push_back(std::make_unique<Page>());
    canvas_->setPage(pages_.front().get());
    showPainter(true, false);
}

void PainterMainWnd::zoom(bool in)
{
    canvas_->suspendDrag();
    if (Page* page = canvas_->page()) in ? page->zoomIn() : page->zoomOut();
    canvas_->update();
}

void PainterMainWnd::setHold(bool hold)
{
    held_ = hold;
    if (hold) return;
    // Handled in arrival order; a handler that holds again keeps the rest waiting.
    while (!held_ && !heldMessages_.empty()) {
        const Held h = heldMessages_.front();
        heldMessages_.pop_front();
        handle(h.msg, h.wParam, h.lParam);
    }
}

std::intptr_t PainterMainWnd::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (closing_) {
        freeCarried(msg, wParam);
        return 0;
    }
    if (held_ && changesPages(msg)) {
        heldMessages_.push_back({msg, wParam, lParam});
        return 0;
    }
    handle(msg, wParam, lParam);
    return 0;
}

void PainterMainWnd::handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    const std::unique_ptr<std::wstring> copy = takeCopy(msg, wParam);
    switch (msg) {
    case WM_PAGE_SELECT:
        selectPage(wParam);
        break;
    case WM_BOARD_CHANGED:
        refreshToolbar();
        break;
    case WM_TOOL_CHANGED:
        toolbar_->highlightMode(canvas_->mode());
        break;
    case WM_CAPTURE_REGION:
        captureRegion();
        break;
    case WM_INPUT_TEXT:
        if (copy) canvas_->commitInputText(*copy);
        break;
    case WM_BOARD_HIDE:
        showPainter(true, false);
        break;
    case WM_INSERT_IMAGE:
        if (copy) insertPicture(*copy);
        break;
    case WM_BOARD_CLEAR:
        clearBoard();
        break;
    case WM_IMAGE_ZOOM:
        zoom(wParam != 0);
        break;
    case WM_PAGE_TURN:
        wParam != 0 ? nextPage() : previousPage();
        refreshToolbar();
        break;
    case WM_ITEM_ROTATE:
        canvas_->rotateSelected(static_cast<float>(static_cast<int>(static_cast<std::intptr_t>(wParam))));
        break;
    case plat::WM_DISPLAYCHANGE: {
        const int w = static_cast<int>(lParam & 0xFFFF);
        const int h = static_cast<int>((lParam >> 16) & 0xFFFF);
        if (w > 0 && h > 0) {
            resize(w, h);
            layout(w, h);
        }
        raise();
        break;
    }
    default:
        break;
    }
}

void PainterMainWnd::onCloseMessage() { showPainter(true, false); }

void PainterMainWnd::closeEvent(QCloseEvent* e)
{
    e->ignore();
    showPainter(true, false);
}

void PainterMainWnd::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        showPainter(true, false);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        break;  // the dialog's confirm does nothing
    default:
        plat::MessageWindow::keyPressEvent(e);
        break;
    }
}

BoardPrompts& PainterMainWnd::prompts()
{
    if (prompts_) return *prompts_;
    if (!dialogPrompts_) dialogPrompts_ = std::make_unique<DialogPrompts>(this);
    return *dialogPrompts_;
}

void PainterMainWnd::setPrompts(BoardPrompts* prompts) { prompts_ = prompts; }

void PainterMainWnd::importPdf(const std::wstring& path) { runPdfImport(path); }

void PainterMainWnd::importOffice(const std::wstring& path) { runOfficeImport(path); }

bool PainterMainWnd::runPdfImport(const std::wstring& path) { return runImport(ImportKind::pdfOrXps, path); }

bool PainterMainWnd::runOfficeImport(const std::wstring& path) { return runImport(ImportKind::office, path); }

bool PainterMainWnd::runImport(ImportKind kind, const std::wstring& path)
{
    std::vector<std::string> pictures;
    if (!runDocumentImport(kind, path, getWorkDir(), this, pictures)) return false;
    if (pictures.empty()) bedrock::logout("whiteboard: %s gave no page", bedrock::wstr2str(path).c_str());
    appendConvertedPages(pictures);
    return true;
}

void PainterMainWnd::appendConvertedPages(const std::vector<std::string>& pictures)
{
    std::vector<std::unique_ptr<ImageItem>> images;
    for (std::size_t i = 0; i < pictures.size(); ++i) images.push_back(std::make_unique<ImageItem>(RectF{}, canvas_));
    const std::vector<bool> loaded = loadPictures(images, pictures);
    bool first = true;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Whatever else the converter left is no picture and is passed over.
        if (!loaded[i]) continue;
        auto page = std::make_unique<Page>();
        page->addItem(std::move(images[i]));
        pages_.push_back(std::move(page));
        pageStrip_->show(false);
        if (first) showPage(pages_.back().get());
        first = false;
    }
    refreshToolbar();
}

void PainterMainWnd::captureRegion()
{
    if (capturing_) return;
    // The phone closed or cleared the board between the toolbar's request and
    // now: a capture would end by showing a board the phone thinks closed.
    if (!isVisible()) {
        bedrock::logout("whiteboard: a capture asked of the hidden board is passed over");
        return;
    }
    hidePanes();
    toolbar_->hide();
    hide();
    capturing_ = true;
    captureCancelled_ = false;
    // The board needs a moment to leave the screen; the loop runs meanwhile.
    QEventLoop settle;
    QTimer::singleShot(kCaptureSettleMs, &settle, &QEventLoop::quit);
    settle.exec();
    int result = plat::IDCANCEL;
    if (!captureCancelled_) {
        CaptureWnd capture(getWorkDir() + "/desktopcapture.png", prompts());
        capture_ = &capture;
        result = capture.run();
        capture_ = nullptr;
    }
    capturing_ = false;
    // A hide or clear meanwhile ended the capture; the board stays hidden.
    if (captureCancelled_) return;
    if (result == plat::IDOK && !insertCapturedRegion()) {
        showPainter(true, true);
        return;
    }
    if (!isVisible()) showWindow();
}

// The region was cut in screen pixels: on a scaled desktop it takes fewer
// canvas units than pixels to show as large as it was on the screen.
void PainterMainWnd::showAtScreenSize(ImageItem& image) const
{
    const double ratio = canvas_->devicePixelRatioF();
    const Picture* picture = image.picture();
    if (!picture || ratio <= 1.0) return;
    const auto width = static_cast<float>(picture->width() / ratio);
    if (width < image.width()) image.setClampedSize(width, static_cast<float>(picture->height() / ratio));
}

bool PainterMainWnd::insertCapturedRegion()
{
    auto image = std::make_unique<ImageItem>(RectF{}, canvas_);
    if (!image->load(bedrock::str2wstr(getWorkDir() + "/desktopcapture.png"), true, true)) return false;
    showAtScreenSize(*image);
    Page* page = canvas_->page();
    if (!page) return false;
    ImageItem* added = image.get();
    page->addItem(std::move(image));
    canvas_->redrawBackBuffer();
    plat::postMessage(id(), WM_BOARD_CHANGED, 0, 0);
    canvas_->setMode(kModeSelect, true);
    added->setSelected(true);
    canvas_->redrawBackBuffer();
    canvas_->update();
    return true;
}

}  // namespace inkboard
