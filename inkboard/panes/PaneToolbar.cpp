// PaneToolbar: the whiteboard's bottom bar (see PaneToolbar.h).
#include "PaneToolbar.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>

#include "PainterMainWnd.h"
#include "bedrock/BedrockGraphics.h"
#include "model/Page.h"
#include "view/GraphicsView.h"

namespace inkboard {

namespace {
constexpr int kBackgroundPicture = 2071;
}

PaneToolbar::PaneToolbar(PainterMainWnd& board) : QWidget(&board, Qt::Tool | Qt::FramelessWindowHint), board_(board)
{
    setObjectName("PaneToolbar");
    if (auto picture = bedrock::loadImageFromRes("inkboard", kBackgroundPicture)) background_ = picture->size();
}

void PaneToolbar::show(bool show)
{
    if (show) {
        QWidget::show();
        update();
    } else {
        hide();
    }
}

void PaneToolbar::updateStates()
{
    const std::vector<Page*> pages = board_.pages();
    const int current = board_.currentPageIndex();
    const Page* page = board_.canvas() ? board_.canvas()->page() : nullptr;
    previous_ = current != 0;
    next_ = static_cast<int>(pages.size()) != current + 1;
    undo_ = page && page->canUndo();
    redo_ = page && page->canRedo();
}

void PaneToolbar::highlightMode(int mode)
{
    highlighted_ = mode >= 0 && mode <= 5 ? mode : 0;
    update();
}

void PaneToolbar::resizeEvent(QResizeEvent*)
{
    // A bar with round ends, without needing a compositor for transparency.
    const int r = height() / 2;
    QRegion shape(r, 0, std::max(0, width() - 2 * r), height());
    shape += QRegion(0, 0, 2 * r, height(), QRegion::Ellipse);
    shape += QRegion(std::max(0, width() - 2 * r), 0, 2 * r, height(), QRegion::Ellipse);
    setMask(shape);
}

void PaneToolbar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

}  // namespace inkboard
