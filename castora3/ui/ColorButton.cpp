// ColorButton: a colour choice with a drop-down palette (see ColorButton.h).
#include "ui/ColorButton.h"

#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "glossa/Glossa.h"
#include "ui/UserPrompts.h"

namespace castora3 {

namespace {

// Swatch icons are drawn 4 px smaller (14 px) and their buttons 4 px larger (22 px).
constexpr int kSwatchSize = 18;

// Translates text with this source file's name passed along with it.
QString tr8(const char* text)
{
    return QString::fromStdWString(glossa::translateFor(text, __FILE__));
}

// The grey outline is drawn at width-1 and height-1 so it stays inside the 14 × 14 pixmap.
QIcon swatchIcon(const QColor& color)
{
    QPixmap picture(kSwatchSize - 4, kSwatchSize - 4);
    picture.fill(color);
    QPainter p(&picture);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
    return QIcon(picture);
}

}  // namespace

// Twenty colours; with kColumns at 5 the palette has four rows.
const std::vector<QColor>& ColorButton::paletteColors()
{
    // Greys, board greens and blues, deep colours and light papers: what a
    // page behind chalk or ink is painted in.
    static const std::vector<QColor> colors = {
        QColor(0x00, 0x00, 0x00), QColor(0x40, 0x40, 0x40), QColor(0x80, 0x80, 0x80), QColor(0xC0, 0xC0, 0xC0),
        QColor(0xFF, 0xFF, 0xFF), QColor(0x2D, 0x45, 0x43), QColor(0x1E, 0x3A, 0x2F), QColor(0x26, 0x4D, 0x3A),
        QColor(0x0F, 0x30, 0x57), QColor(0x1B, 0x2A, 0x49), QColor(0x7F, 0x1D, 0x1D), QColor(0x8A, 0x4B, 0x08),
        QColor(0x6B, 0x5B, 0x00), QColor(0x2E, 0x5E, 0x1E), QColor(0x1F, 0x4E, 0x79), QColor(0xFD, 0xF6, 0xE3),
        QColor(0xFF, 0xF8, 0xDC), QColor(0xE8, 0xF4, 0xFD), QColor(0xF0, 0xFF, 0xF0), QColor(0xFF, 0xE4, 0xE1),
    };
    return colors;
}

ColorButton::ColorButton(QWidget* parent, UserPrompts& prompts) : QPushButton(parent), prompts_(prompts)
{
    connect(this, &QPushButton::clicked, this, [this] { showPalette(); });
}

ColorButton::~ColorButton() = default;

// Only repaints; onChosen is not called, so setting a colour from code reports nothing.
void ColorButton::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QFrame* ColorButton::popup() const
{
    return popup_ && popup_->isVisible() ? popup_.get() : nullptr;
}

std::vector<QToolButton*> ColorButton::swatches() const
{
    return swatches_;
}

QPushButton* ColorButton::otherColorsButton() const
{
    return other_;
}

void ColorButton::showPalette()
{
    // The frame is built on the first click only; later clicks reuse it, so swatches_ is filled
    // just once.
    if (!popup_) {
        popup_ = std::make_unique<QFrame>(nullptr, Qt::Popup);
        popup_->setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(popup_.get());
        column->setContentsMargins(4, 4, 4, 4);
        auto* grid = new QGridLayout;
        grid->setSpacing(2);
        const std::vector<QColor>& colors = paletteColors();
        for (std::size_t i = 0; i < colors.size(); ++i) {
            auto* swatch = new QToolButton(popup_.get());
            swatch->setIcon(swatchIcon(colors[i]));
            swatch->setIconSize(QSize(kSwatchSize - 4, kSwatchSize - 4));
            swatch->setFixedSize(kSwatchSize + 4, kSwatchSize + 4);
            swatch->setAutoRaise(true);
            const QColor color = colors[i];
            // The popup is hidden before choose runs, so onChosen never sees it open.
            connect(swatch, &QToolButton::clicked, this, [this, color] {
                popup_->hide();
                choose(color);
            });
            // Row-major placement: for example, index 7 goes to row 1, column 2.
            grid->addWidget(swatch, static_cast<int>(i) / kColumns, static_cast<int>(i) % kColumns);
            swatches_.push_back(swatch);
        }
        column->addLayout(grid);
        other_ = new QPushButton(tr8("其他颜色..."), popup_.get());
        connect(other_, &QPushButton::clicked, this, [this] {
            popup_->hide();
            chooseOther();
        });
        column->addWidget(other_);
    }
    popup_->adjustSize();
    // Puts the drop-down just below the button's lower left corner, in screen coordinates.
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
}

void ColorButton::choose(const QColor& color)
{
    setColor(color);
    if (onChosen)
        onChosen(color_);
}

void ColorButton::chooseOther()
{
    // An empty result (the dialog was cancelled) leaves the colour as it was and reports nothing.
    if (const auto chosen = prompts_.chooseColor(this, color_))
        choose(*chosen);
}

void ColorButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter p(this);
    const int arrowWidth = 12;
    // Inset 5 px, with 12 px kept on the right for the arrow: on an 80 × 24 button the swatch is
    // 58 × 14 at (5, 5).
    const QRect swatch = rect().adjusted(5, 5, -5 - arrowWidth, -5);
    p.fillRect(swatch, color_);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    // The drop-down arrow.
    const int cx = width() - 5 - arrowWidth / 2;
    const int cy = height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    const QPoint arrow[3] = {QPoint(cx - 4, cy - 2), QPoint(cx + 4, cy - 2), QPoint(cx, cy + 3)};
    p.drawPolygon(arrow, 3);
}

}  // namespace castora3
