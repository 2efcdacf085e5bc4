// PanePage: the page strip, which shows every page of the board as a thumbnail.
// For now a plain pop-up window that shows and hides where the board asks;
// its content comes with the panes.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "PopupPane.h"

namespace inkboard {

class Page;

class PanePage : public QWidget, public PopupPane {
public:
    explicit PanePage(QWidget* board);

    void popupAt(bool show, int x, int y) override;
    void show(bool show) override;
    bool isPaneVisible() const override { return isVisible(); }
    std::int64_t lastHidden() const { return lastHidden_; }
    // The board's pages in order and the one shown; kept as pointers, not owned.
    void setPages(const std::vector<Page*>& pages, const Page* current);
    const std::vector<Page*>& pages() const { return pages_; }
    const Page* currentPage() const { return current_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::int64_t lastHidden_ = 0;
    std::vector<Page*> pages_;
    const Page* current_ = nullptr;
};

}  // namespace inkboard
