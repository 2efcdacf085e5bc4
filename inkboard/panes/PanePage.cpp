// PanePage: the page strip, which shows every page of the board as a thumbnail (see PanePage.h).
#include "PanePage.h"

#include <QPainter>

#include "bedrock/Bedrock.h"

namespace inkboard {

PanePage::PanePage(QWidget* board) : QWidget(board, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("PanePage");
    resize(342, 600);
}

void PanePage::popupAt(bool show, int x, int y)
{
    if (show) {
        move(x - width() / 2, y - height());
        raise();
    }
    this->show(show);
}

void PanePage::show(bool show)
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

void PanePage::setPages(const std::vector<Page*>& pages, const Page* current)
{
    pages_ = pages;
    current_ = current;
    update();
}

void PanePage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

}  // namespace inkboard
