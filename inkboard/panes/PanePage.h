// PanePage: the page strip at the right edge of the board. It shows every
// page as a 228 x 128 thumbnail with its number, marks the current page in
// green, scrolls with the wheel or its thumb when the pages do not fit, and
// asks the board to show a page when the user clicks its thumbnail or steps
// with the arrow keys. It keeps no pages of its own, and renders a
// thumbnail only for an entry that is visible, keeping it until the next fill.
#pragma once

#include <QImage>
#include <vector>

#include "PaneWnd.h"
#include "platform/Messages.h"

namespace inkboard {

class Page;

class PanePage : public PaneWnd {
    Q_OBJECT
public:
    static constexpr int kGap = 8;
    static constexpr int kScrollWidth = 34;
    static constexpr int kThumbHeight = 100;
    static constexpr int kEntryStep = 128 + kGap;

    // board: the window that gets WM_PAGE_SELECT.
    PanePage(QWidget* parent, plat::WindowId board, PaneClock clock = {});

    // One entry per page in order, the current one marked; the scroll
    // position stays as it was.
    void setPages(const std::vector<Page*>& pages, const Page* current);

    int entryCount() const { return static_cast<int>(entries_.size()); }
    int currentIndex() const;
    bool hasThumbnail(int index) const { return !entries_[static_cast<std::size_t>(index)].thumbnail.isNull(); }
    float scrollPosition() const { return scroll_; }
    bool overflows() const;
    // Top of entry i in client pixels, and whether it shows.
    int entryTop(int index) const;
    bool isEntryVisible(int index) const;
    // The scroll thumb's top (only meaningful while the entries overflow).
    int thumbTop() const;
    int thumbnailLeft() const { return (width() - 228) / 2; }

protected:
    void paintContent(QPainter& g, const QRect& client) override;
    void onLButtonDown(int x, int y) override;
    void onLButtonUp(int x, int y) override;
    void onMouseMove(int x, int y) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct PageEntry {
        Page* page = nullptr;  // not owned
        QImage thumbnail;      // none until rendered
        bool current = false;
    };

    int contentHeight() const;
    int bandHeight() const { return height() - 2 * kGap; }
    void renderVisibleThumbnails();
    void makeCurrent(int index);

    const plat::WindowId board_;
    std::vector<PageEntry> entries_;
    float scroll_ = 0.0f;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint press_;
    int thumbTopAtPress_ = 0;
};

}  // namespace inkboard
