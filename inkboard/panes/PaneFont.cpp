// PaneFont: the text pane, where the user styles the canvas's text box (see PaneFont.h).
#include "PaneFont.h"

#include <QPainter>

#include "bedrock/Bedrock.h"

namespace inkboard {

PaneFont::PaneFont(QWidget* board) : QWidget(board, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("PaneFont");
    resize(420, 200);
}

void PaneFont::popupAt(bool show, int x, int y)
{
    if (show) {
        move(x - width() / 2, y - height());
        raise();
    }
    this->show(show);
}

void PaneFont::show(bool show)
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

void PaneFont::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

}  // namespace inkboard
