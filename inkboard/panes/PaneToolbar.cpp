// The whiteboard's toolbar; see PaneToolbar.h.
#include "PaneToolbar.h"

#include <QResizeEvent>

#include "bedrock/BedrockGraphics.h"
#include "platform/Drawing.h"
#include "view/GraphicsView.h"

namespace inkboard {

namespace {

constexpr int kBackgroundPicture = 2071;

// One entry per PaneToolbar::Button value; picture 0 leaves the button without an image, as the
// page number's text is drawn by drawPageNumber.
struct ButtonSpec {
    int picture;  // 0: none
    bool checkable;
};

// By PaneToolbar::Button.
constexpr ButtonSpec kButtons[PaneToolbar::buttonCount] = {
    {2004, true},  {2072, false}, {2018, false}, {2017, false}, {2003, true},
    {2001, true},  {2075, true},  {2012, true},  {2015, true},  {2074, false},
    {2006, false}, {2010, false}, {2076, false}, {0, false},    {2007, false},
};

// The file menu's button comes before the previous-page button.
constexpr PaneToolbar::Button kOrder[PaneToolbar::buttonCount] = {
    PaneToolbar::eraser,  PaneToolbar::clearPage, PaneToolbar::undo,         PaneToolbar::redo,
    PaneToolbar::select,  PaneToolbar::pen,       PaneToolbar::shape,        PaneToolbar::text,
    PaneToolbar::pan,     PaneToolbar::capture,   PaneToolbar::newPage,      PaneToolbar::fileMenu,
    PaneToolbar::previousPage, PaneToolbar::pageNumber, PaneToolbar::nextPage,
};

// Tool mode -> its button.
constexpr PaneToolbar::Button kModeButtons[] = {PaneToolbar::select, PaneToolbar::pen, PaneToolbar::shape,
                                                PaneToolbar::text,   PaneToolbar::pan, PaneToolbar::eraser};

// The page number's blue, "#1086ff".
constexpr QRgb kPageNumberColor = 0xFF1086FF;

// Points to pixels at 96 dpi, rounded to nearest: 20 pt gives (1920 + 36) / 72 = 27, 16 pt gives
// 21.
int pointsToPixels(int points) { return (points * 96 + 36) / 72; }

}  // namespace

// initialised_ is set only once list_ is filled, so a resize arriving during construction does not
// lay out an empty list.
PaneToolbar::PaneToolbar(QWidget* parent, PaneBoard& board, PaneClock clock)
    : PaneWnd(parent, std::move(clock)), board_(board) {
    background_ = bedrock::loadImageFromRes("inkboard", kBackgroundPicture);
    for (int i = 0; i < buttonCount; ++i) {
        auto b = std::make_unique<FakeButton>();
        b->style = FakeButton::image;
        b->padding = 0;
        b->host = this;
        b->checkable = kButtons[i].checkable;
        if (kButtons[i].picture) b->setImage(bedrock::loadImageFromRes("inkboard", kButtons[i].picture));
        buttons_[i] = std::move(b);
    }
    buttons_[pen]->checked = true;  // the canvas starts with the pen
    // These four start disabled until the board's state is read by updateStates.
    for (Button b : {undo, redo, previousPage, nextPage}) buttons_[b]->enabled = false;
    // list_ follows kOrder rather than the enum order; layout's advance table and all drawing and
    // mouse routing go by list_.
    for (Button b : kOrder) list_.push_back(buttons_[b].get());
    initialised_ = true;
}

PaneToolbar::~PaneToolbar() = default;

QSize PaneToolbar::backgroundSize() const { return background_ ? background_->size() : QSize(); }

void PaneToolbar::updateStates() {
    // i is zero-based: with 3 pages and i = 2, next is disabled and previous enabled.
    const int i = board_.currentPageIndex();
    buttons_[previousPage]->enabled = i != 0;
    buttons_[nextPage]->enabled = board_.pageCount() != i + 1;
    buttons_[undo]->enabled = board_.canUndo();
    buttons_[redo]->enabled = board_.canRedo();
}

void PaneToolbar::highlightMode(int mode) {
    // Modes 0 to 5 index kModeButtons; anything else checks select. Every other button is
    // unchecked, including those that cannot be checked.
    const Button chosen = mode >= 0 && mode < 6 ? kModeButtons[mode] : select;
    for (auto& b : buttons_) b->setChecked(b.get() == buttons_[chosen].get());
    redraw();
}

// Margins of 2m at the left and m at the right; three gaps share what is left.
void PaneToolbar::layout(int cx, int cy) {
    // m counts the margin units: the advances sum to 11m + 3 gaps + 14s, and the last button adds
    // s, leaving one m at the right. For cy = 64, cx = 1000: m = 8, s = 48, gap = (1000 - 96 -
    // 720) / 3 = 61.
    const int m = cy >= 64 ? 8 : 6;
    const int s = cy - 2 * m;
    const int gap = (cx - 12 * m - 15 * s) / 3;
    // How far each button of the drawing order stands from the one before it.
    const int advance[buttonCount] = {2 * m,  s + m, s + m, s + m, s + gap, s + m, s + m, s + m,
                                      s + gap, s + m, s + m, s + gap, s + m, s, s};
    int left = 0;
    for (int i = 0; i < buttonCount; ++i) {
        left += advance[i];
        // Every button is a square of side s, one pixel below the top margin.
        list_[i]->setRect(left, m + 1, s, s);
    }
}

void PaneToolbar::resizeEvent(QResizeEvent* e) {
    PaneWnd::resizeEvent(e);
    // Resize events can come before the constructor has filled list_; layout would index it.
    if (!initialised_) return;
    layout(e->size().width(), e->size().height());
    redraw();
}

void PaneToolbar::paintContent(QPainter& g, const QRect& client) {
    if (background_) g.drawImage(client, *background_);
    for (FakeButton* b : list_) b->draw(g);
    drawPageNumber(g);
}

void PaneToolbar::drawPageNumber(QPainter& g) {
    const FakeButton& b = *buttons_[pageNumber];
    QFont font = plat::makeFont("Arial", 20);
    // More than 99 pages drops to 16 pt so three digits fit in the button.
    font.setPixelSize(pointsToPixels(board_.pageCount() > 99 ? 16 : 20));
    g.setFont(font);
    g.setPen(QColor::fromRgba(kPageNumberColor));
    // The board's index is zero-based; the bar shows it one-based.
    g.drawText(QRect(b.x, b.y + 4, b.width, b.height), Qt::AlignCenter,
               QString::number(board_.currentPageIndex() + 1));
}

void PaneToolbar::onLButtonDown(int x, int y) {
    for (FakeButton* b : list_) b->onMouseDown(x, y);
    // Only the press redraws; the release posts WM_WIDGET_CLICK, and onClick redraws where it
    // needs to.
    redraw();
}

void PaneToolbar::onLButtonUp(int x, int y) {
    for (FakeButton* b : list_) b->onMouseUp(x, y);
}

void PaneToolbar::onMouseMove(int x, int y) {
    for (FakeButton* b : list_) b->onMouseMove(x, y);
}

std::intptr_t PaneToolbar::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == WM_WIDGET_CLICK) {
        onClick(reinterpret_cast<const FakeButton*>(wParam));
        return 0;
    }
    if (msg == plat::WM_TIMER) {
        // The first button that recognises the timer id ends the search, with one redraw.
        for (FakeButton* b : list_)
            if (b->onTimer(static_cast<unsigned>(wParam))) {
                redraw();
                break;
            }
        return 0;
    }
    return PaneWnd::onMessage(msg, wParam, lParam);
}

QPoint PaneToolbar::abovePoint(Button b) const {
    const FakeButton& button = *buttons_[b];
    // A point 12 px above the button's top, centred on it, in screen coordinates; popupAt stands
    // the pane's bottom edge there.
    return mapToGlobal(QPoint(button.x + button.width / 2, button.y - 12));
}

// The canvas reports its new mode later, by a posted message, so the button's
// checked flag still shows the tool of before the click: a click on the tool
// already chosen toggles its pane.
void PaneToolbar::chooseToolWithPane(int mode, PaneKind pane, Button b) {
    board_.setToolMode(mode);
    if (buttons_[b]->isChecked())
        board_.togglePane(pane, abovePoint(b));
    else
        board_.hidePanes();
}

void PaneToolbar::onClick(const FakeButton* clicked) {
    int which = -1;
    // which stays -1 for a pointer that is not one of the bar's buttons, and then nothing below
    // matches.
    for (int i = 0; i < buttonCount; ++i)
        if (buttons_[i].get() == clicked) which = i;
    // The buttons that run one action of the board and redraw the bar; page
    // edits refresh the enable states first.
    struct Action {
        Button button;
        void (PaneBoard::*act)();
        bool refreshStates;
    };
    static constexpr Action kActions[] = {
        {clearPage, &PaneBoard::clearPage, true},        {undo, &PaneBoard::undo, true},
        {redo, &PaneBoard::redo, true},                  {newPage, &PaneBoard::newPage, true},
        {capture, &PaneBoard::captureRegion, false},     {previousPage, &PaneBoard::previousPage, false},
        {nextPage, &PaneBoard::nextPage, false},         {pageNumber, &PaneBoard::togglePageStrip, false},
    };
    for (const Action& a : kActions) {
        if (a.button != which) continue;
        (board_.*a.act)();
        if (a.refreshStates) updateStates();
        redraw();
        return;
    }
    switch (which) {
    // Eraser, select and pan only set the mode; they neither open nor hide panes here.
    case eraser: board_.setToolMode(kModeEraser); break;
    case select: board_.setToolMode(kModeSelect); break;
    case pan: board_.setToolMode(kModePan); break;
    case pen: chooseToolWithPane(kModePen, PaneKind::pen, pen); break;
    case shape: chooseToolWithPane(kModeShape, PaneKind::shape, shape); break;
    case text: chooseToolWithPane(kModeText, PaneKind::text, text); break;
    case fileMenu:
        // The file menu toggles its pane without changing the tool mode.
        board_.togglePane(PaneKind::fileMenu, abovePoint(fileMenu));
        redraw();
        break;
    default: break;
    }
}

}  // namespace inkboard
