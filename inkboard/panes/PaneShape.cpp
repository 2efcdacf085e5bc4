// PaneShape: the shape pane, where the user chooses the canvas's shape kind, width and colour (see PaneShape.h).
#include "PaneShape.h"

#include <QPainter>

#include "bedrock/Bedrock.h"

namespace inkboard {

PaneShape::PaneShape(QWidget* board) : QWidget(board, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("PaneShape");
    resize(420, 300);
}

void PaneShape::popupAt(bool show, int x, int y)
{
    if (show) {
        move(x - width() / 2, y - height());
        raise();
    }
    this->show(show);
}

void PaneShape::show(bool show)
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

void PaneShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

}  // namespace inkboard
