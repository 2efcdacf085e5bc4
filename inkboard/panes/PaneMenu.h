// PaneMenu: the file menu pane: insert, open, save and export.
// For now a plain pop-up window that shows and hides where the board asks;
// its content comes with the panes.
#pragma once

#include <QWidget>
#include <cstdint>

#include "PopupPane.h"

namespace inkboard {

class PaneMenu : public QWidget, public PopupPane {
public:
    explicit PaneMenu(QWidget* board);

    void popupAt(bool show, int x, int y) override;
    void show(bool show) override;
    bool isPaneVisible() const override { return isVisible(); }
    std::int64_t lastHidden() const { return lastHidden_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::int64_t lastHidden_ = 0;
};

}  // namespace inkboard
