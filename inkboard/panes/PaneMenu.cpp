// PaneMenu: the file menu pane: insert, open, save and export (see PaneMenu.h).
#include "PaneMenu.h"

#include <QPainter>

#include "bedrock/Bedrock.h"

namespace inkboard {

PaneMenu::PaneMenu(QWidget* board) : QWidget(board, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("PaneMenu");
    resize(220, 300);
}

void PaneMenu::popupAt(bool show, int x, int y)
{
    if (show) {
        move(x - width() / 2, y - height());
        raise();
    }
    this->show(show);
}

void PaneMenu::show(bool show)
{
    if (show) {
        if (isVisible()) return;
        QWidget::show();
        setFocus();
        update();
    } else if (isVisible()) {
        hide();
        lastHidden_ = bedrock::gettime();
    }
}

void PaneMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

}  // namespace inkboard
