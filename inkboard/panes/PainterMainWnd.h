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

class GraphicsView;
class Page;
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
    void showPage(Page* page);
    void refreshToolbar();
    void selectPage(std::uintptr_t index);
    void insertPicture(const std::wstring& path);
    void clearBoard();
    void zoom(bool in);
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
};

}  // namespace inkboard
