// PaneBrush: the pen pane, where the user chooses the canvas's pen kind, width and colour or picture (see PaneBrush.h).
#include "PaneBrush.h"

#include <QPainter>

#include "bedrock/Bedrock.h"

namespace inkboard {

PaneBrush::PaneBrush(QWidget* board) : QWidget(board, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("PaneBrush");
    resize(420, 300);
}

void PaneBrush::popupAt(bool show, int x, int y)
{
    if (show) {
        move(x - width() / 2, y - height());
        raise();
    }
    this->show(show);
}

void PaneBrush::show(bool show)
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

void PaneBrush::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

}  // namespace inkboard
