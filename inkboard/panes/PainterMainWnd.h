// PainterMainWnd: the whiteboard itself, one frameless tool window over the
// primary screen. It owns the pages, the canvas that shows the current one,
// the bottom toolbar and the pop-up panes; it carries out the exports'
// requests, which arrive as posted messages, shows and hides itself and
// tells the owner window when it does.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageWindow.h"

namespace inkboard {

class BoardPrompts;
class CaptureWnd;
class GraphicsView;
class ImageItem;
class Page;
enum class ImportKind;
class PaneBoardLink;
class PaneBrush;
class PaneFont;
class PaneMenu;
class PanePage;
class PaneShape;
class PaneToolbar;
class PopupPane;
struct TextStyle;

class PainterMainWnd : public plat::MessageWindow {
public:
    // Created hidden; boardHandle is recorded as the last step.
    PainterMainWnd();
    ~PainterMainWnd() override;

    // Shows (placed above normal windows when topMost) or hides with the
    // panes; notifies the owner only when asked and the visibility changed.
    void showPainter(bool notify, bool show);
    // The visibility as the last show or hide left it; read from any thread.
    bool isShown() const { return shown_.load(); }
    void hidePanes();
    void togglePane(PopupPane* pane, int x, int y);
    void togglePageStrip();
    void nextPage();
    void previousPage();
    // A new empty page right after the current one (not shown); the new page button's.
    Page* insertPageAfterCurrent();
    // A picture file chosen in the file menu: added without the same-picture
    // test and without laying the other pictures out again.
    void insertImageFile(const std::wstring& path);
    // Pages read from a document go after the existing ones; the page shown stays.
    void appendPages(std::vector<std::unique_ptr<Page>> pages);
    // The text pane's style, for the canvas's text box.
    void setTextStyle(const TextStyle& style);

    // Documents taken in through the converters: each page of a PDF or XPS
    // file, or of an Office file converted to PDF first, becomes a new page
    // at the end of the board, the first of them shown. The run* forms
    // return false (and show nothing) when the file does not exist.
    void importPdf(const std::wstring& path);
    void importOffice(const std::wstring& path);
    bool runPdfImport(const std::wstring& path);
    bool runOfficeImport(const std::wstring& path);

    // The board's file choosers, questions and notices; tests give their own
    // (not owned; null gives the board's dialogs back).
    BoardPrompts& prompts();
    void setPrompts(BoardPrompts* prompts);

    // A screen-region capture is running: the board is out of sight but
    // counts as shown.
    bool isCapturing() const { return capturing_; }

    // While the PDF export reads the pages, messages that change pages wait
    // here in order; releasing the hold handles them.
    void setHold(bool hold);
    bool isHeld() const { return held_; }

    // At library end: handles (frees) the copies still queued to this window.
    void drainForDestruction();

    GraphicsView* canvas() const { return canvas_; }
    std::vector<Page*> pages() const;
    // Position of the canvas's page in the list, -1 when absent.
    int currentPageIndex() const;
    PaneToolbar* toolbar() const { return toolbar_; }
    PaneBrush* penPane() const { return penPane_; }
    PaneShape* shapePane() const { return shapePane_; }
    PanePage* pageStrip() const { return pageStrip_; }
    PaneMenu* fileMenu() const { return fileMenu_; }
    PaneFont* textPane() const { return textPane_; }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void onCloseMessage() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Held {
        unsigned msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    void handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    void layout(int cx, int cy);
    // Shown where topMost says, without moving or sizing, with the toolbar; no notice.
    void showWindow();
    void showPage(Page* page);
    void refreshToolbar();
    void selectPage(std::uintptr_t index);
    void insertPicture(const std::wstring& path);
    void clearBoard();
    void zoom(bool in);
    bool runImport(ImportKind kind, const std::wstring& path);
    void appendConvertedPages(const std::vector<std::string>& pictures);
    void captureRegion();
    bool insertCapturedRegion();
    void showAtScreenSize(ImageItem& image) const;
    static void freeCarried(unsigned msg, std::uintptr_t wParam);

    GraphicsView* canvas_ = nullptr;  // children: deleted with the window
    std::vector<std::unique_ptr<Page>> pages_;
    bool initialised_ = false;
    std::unique_ptr<PaneBoardLink> paneBoard_;  // what the toolbar and panes act on
    PaneBrush* penPane_ = nullptr;
    PaneShape* shapePane_ = nullptr;
    PanePage* pageStrip_ = nullptr;
    PaneMenu* fileMenu_ = nullptr;
    PaneFont* textPane_ = nullptr;
    PaneToolbar* toolbar_ = nullptr;
    std::array<PopupPane*, 5> popups_{};
    std::atomic<bool> shown_{false};
    bool held_ = false;
    std::deque<Held> heldMessages_;
    bool closing_ = false;
    std::unique_ptr<BoardPrompts> dialogPrompts_;
    BoardPrompts* prompts_ = nullptr;  // the dialogs unless a test gives its own
    bool capturing_ = false;
    bool captureCancelled_ = false;  // the board was hidden or cleared meanwhile
    CaptureWnd* capture_ = nullptr;  // while its window runs
};

}  // namespace inkboard
