// PanePage: the page strip (see PanePage.h).
#include "PanePage.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>

#include "model/BoardMessages.h"
#include "view/PageRender.h"

namespace inkboard {

namespace {

constexpr QRgb kHatchInk = 0xFFE6E6E6;
constexpr QRgb kHatchPaper = 0xFFFAFAFA;
constexpr QRgb kCurrentFill = 0x4000FF00;
constexpr QRgb kCurrentEdge = 0xFF808080;
constexpr QRgb kTrack = 0xFEC8C8C8;
constexpr QRgb kThumb = 0xFE787878;

}  // namespace

PanePage::PanePage(QWidget* parent, plat::WindowId board, PaneClock clock)
    : PaneWnd(parent, std::move(clock)), board_(board)
{
    setObjectName("PanePage");
    // The strip has a fixed size of 342 x 600 pixels.
    resize(342, 600);
}

void PanePage::setPages(const std::vector<Page*>& pages, const Page* current)
{
    while (!entries_.empty()) entries_.pop_back();
    // The current page is matched by pointer. If it is not in the list, no entry is marked and
    // currentIndex returns -1.
    for (Page* page : pages) entries_.push_back({page, QImage(), page == current});
    renderVisibleThumbnails();
    // Thumbnails are rendered even while the strip is hidden; only the repaint waits until it is
    // visible.
    if (isVisible()) redraw();
}

int PanePage::currentIndex() const
{
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].current) return static_cast<int>(i);
    }
    return -1;
}

int PanePage::contentHeight() const
{
    const int n = entryCount();
    // The content is n entries of 128 pixels with n - 1 gaps between them; for example, 4 pages
    // give 3 * 8 + 512 = 536.
    return n == 0 ? 0 : (n - 1) * kGap + n * 128;
}

// At the default 600-pixel height the band is 584: 4 pages (536) fit, while 5 pages (672)
// overflow.
bool PanePage::overflows() const { return contentHeight() > bandHeight(); }

int PanePage::entryTop(int index) const
{
    if (!overflows()) return kGap + index * kEntryStep;
    // All entries shift by scroll_ times the overflow; for example, with 5 pages the overflow is
    // 88, so at 0.5 entry 0's top is 8 - 44 = -36.
    return static_cast<int>(kGap - scroll_ * static_cast<float>(contentHeight() - bandHeight())) + index * kEntryStep;
}

bool PanePage::isEntryVisible(int index) const
{
    const int top = entryTop(index);
    // An entry counts as visible if any part of it overlaps the band between kGap and kGap plus
    // the band height.
    return top + 128 >= kGap && top <= kGap + bandHeight();
}

int PanePage::thumbTop() const
{
    // The thumb travels over the band less its own height; at a height of 600 its top ranges from
    // 8 to 492.
    return static_cast<int>(static_cast<float>(bandHeight() - kThumbHeight) * scroll_ + kGap);
}

void PanePage::renderVisibleThumbnails()
{
    for (int i = 0; i < entryCount(); ++i) {
        PageEntry& entry = entries_[static_cast<std::size_t>(i)];
        // Only entries without a thumbnail are rendered, so a page is rendered once per setPages,
        // and a render that comes back null is tried again on the next call.
        if (entry.thumbnail.isNull() && entry.page && isEntryVisible(i)) entry.thumbnail = renderPageThumbnail(*entry.page);
    }
}

void PanePage::paintContent(QPainter& g, const QRect& client)
{
    g.fillRect(client, QColor::fromRgba(kHatchPaper));
    g.fillRect(client, QBrush(QColor::fromRgba(kHatchInk), Qt::DiagCrossPattern));
    const int x0 = thumbnailLeft();
    QFont font("Arial");
    font.setPointSize(14);
    g.setFont(font);
    for (int i = 0; i < entryCount(); ++i) {
        if (!isEntryVisible(i)) continue;
        const PageEntry& entry = entries_[static_cast<std::size_t>(i)];
        const int y = entryTop(i);
        if (entry.current) {
            g.save();
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(QPen(QColor::fromRgba(kCurrentEdge), 1));
            g.setBrush(QColor::fromRgba(kCurrentFill));
            // The highlight reaches 16 pixels beyond each side of the 228-pixel thumbnail (260
            // wide) and 2 pixels above and below it (132 high).
            g.drawRoundedRect(QRect(x0 - 16, y - 2, 260, 132), 6, 6);
            g.restore();
        }
        // A page that could not be rendered keeps its number and highlight.
        if (!entry.thumbnail.isNull()) g.drawImage(QRect(x0, y, 228, 128), entry.thumbnail);
        g.setPen(Qt::black);
        // The page number, counting from 1, is centred in the column to the left of the thumbnail.
        g.drawText(QRect(0, y, x0, 128), Qt::AlignCenter, QString::number(i + 1));
    }
    // The track and thumb are drawn only while the entries overflow.
    if (!overflows()) return;
    const int w = client.width();
    g.fillRect(QRect(w - kScrollWidth, kGap, kScrollWidth, client.height() - 2 * kGap), QColor::fromRgba(kTrack));
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor::fromRgba(kThumb), 1));
    g.setBrush(QColor::fromRgba(kThumb));
    g.drawRoundedRect(QRect(w - kScrollWidth, thumbTop(), kScrollWidth, kThumbHeight), 17, 17);
    g.restore();
}

void PanePage::makeCurrent(int index)
{
    for (int i = 0; i < entryCount(); ++i) entries_[static_cast<std::size_t>(i)].current = i == index;
    // The strip marks the new entry at once and posts the index to the board as wParam.
    plat::postMessage(board_, WM_PAGE_SELECT, static_cast<std::uintptr_t>(index), 0);
}

void PanePage::onLButtonDown(int x, int y)
{
    press_ = QPoint(x, y);
    pressed_ = true;
    const int x0 = thumbnailLeft();
    for (int i = 0; i < entryCount(); ++i) {
        const int top = entryTop(i);
        // A hit on a thumbnail takes priority and ends the press handling, so the same press never
        // starts a thumb drag.
        if (isEntryVisible(i) && x0 <= x && x < x0 + 228 && top <= y && y < top + 128) {
            makeCurrent(i);
            redraw();
            return;
        }
    }
    const int thumb = thumbTop();
    // A drag starts only on the thumb itself; a press elsewhere on the track does nothing.
    if (overflows() && width() - kScrollWidth <= x && x < width() && thumb <= y && y < thumb + kThumbHeight) {
        thumbTopAtPress_ = thumb;
        dragging_ = true;
    }
}

void PanePage::onMouseMove(int, int y)
{
    if (!pressed_ || !dragging_) return;
    // The thumb follows the pointer's movement since the press, clamped to the band. For example,
    // with the thumb at 8 and the press at y = 50, moving to 150 puts its top at 108, which gives
    // scroll_ = 100 / 484, about 0.21.
    const int top = std::clamp(y + thumbTopAtPress_ - press_.y(), kGap, kGap + bandHeight() - kThumbHeight);
    scroll_ = static_cast<float>(top - kGap) / static_cast<float>(bandHeight() - kThumbHeight);
    renderVisibleThumbnails();
    redraw();
}

void PanePage::onLButtonUp(int, int)
{
    // Releasing anywhere ends both the press and any drag.
    pressed_ = false;
    dragging_ = false;
}

void PanePage::wheelEvent(QWheelEvent* e)
{
    e->accept();
    if (entries_.empty() || !overflows()) return;
    // Each wheel event moves by one entry's share of the scroll range, whatever its size: with 5
    // pages that is 0.2. A delta of zero or above moves up.
    const float step = 1.0f / static_cast<float>(entryCount());
    // A turn toward the user moves down the strip.
    scroll_ = std::clamp(scroll_ + (e->angleDelta().y() < 0 ? step : -step), 0.0f, 1.0f);
    renderVisibleThumbnails();
    redraw();
}

void PanePage::keyPressEvent(QKeyEvent* e)
{
    const int current = currentIndex();
    int next = current;
    // Down stops at the last entry and Up at the first; with no current entry (-1), neither key
    // moves.
    if (e->key() == Qt::Key_Down && current >= 0 && current + 1 < entryCount()) next = current + 1;
    if (e->key() == Qt::Key_Up && current >= 1) next = current - 1;
    // Keys other than Up and Down go to the base class; the next entry worked out above is not
    // used for them.
    if (e->key() != Qt::Key_Down && e->key() != Qt::Key_Up) return PaneWnd::keyPressEvent(e);
    e->accept();
    if (next == current) return;
    // The scroll position does not follow the selection.
    makeCurrent(next);
    renderVisibleThumbnails();
    redraw();
}

}  // namespace inkboard
