// PaneFont: the text pane (see PaneFont.h).
#include "PaneFont.h"

#include "BoardPalette.h"
#include "PenPanelParts.h"
#include "bedrock/BedrockGraphics.h"
#include "glossa/Glossa.h"
#include "platform/Drawing.h"

namespace inkboard {

using namespace penpanel;

namespace {

constexpr int kButtonSide = 32;
constexpr int kButtonPadding = 4;
constexpr int kSliderBand = 64;
constexpr int kKnob = 30;
// The slider sits below the row of style buttons: one gap above the buttons, the button side, then
// three more gaps.
constexpr int kSliderTop = kGap + 3 * kGap + kButtonSide;  // 56
// The sample area starts 28 pixels below the slider's top, which leaves room for the slider band
// and its knob.
constexpr int kSampleTop = 10 + kSliderTop + 18;            // 84
// Bold, italic, then left, centre and right alignment.
constexpr int kButtonPictures[PaneFont::styleButtonCount] = {2090, 2091, 2069, 2067, 2070};
constexpr QRgb kHatchInk = 0xFFE6E6E6;
constexpr QRgb kHatchPaper = 0xFFFAFAFA;
// paintContent passes at most this many characters of the face name to QFont; longer names are
// cut.
constexpr int kMaxFaceName = 31;

}  // namespace

PaneFont::PaneFont(QWidget* parent, StyleSink handOut, PaneClock clock)
    : PaneWnd(parent, std::move(clock)), handOut_(std::move(handOut))
{
    setObjectName("PaneFont");
    // The list is filled before any click on the sample can index into it.
    buildFontList();
    background_ = bedrock::loadImageFromRes("inkboard", kPanelPicture);
    // If the panel picture does not load, kPanelSize still gives the layout a client size to work
    // from.
    resize(background_ ? background_->size() : kPanelSize);
    const QSize client = size();
    buildPaletteBox(palette_, this, client, style_.colour);
    layoutStyleButtons();
    slider_.x = kGap;
    slider_.y = kSliderTop;
    slider_.width = client.width() - 2 * kGap - kPaletteWidth;
    // Integer division: 64 / 6 gives a track 10 pixels high.
    slider_.height = kSliderBand / 6;
    slider_.knobSize = kKnob;
    slider_.host = this;
    // The first value is posted: handling it hands the first style to the canvas.
    slider_.setValue(static_cast<float>(style_.size - kMinSize) / (kMaxSize - kMinSize));
    // The sample reaches across to the palette column and stops above the tip area at the bottom.
    sample_ = QRect(kGap, kSampleTop, client.width() - 4 * kGap - kPaletteWidth,
                    client.height() - kGap - kTipHeight - kSampleTop);
    sampleText_ = QString::fromStdWString(glossa::translate(L"Font sample 字体样本", "panefont"));
}

PaneFont::~PaneFont() = default;

// The list is one Latin family, then the five translated CJK families, then four more Latin ones,
// which makes ten names. The index is reset to 0, so the first click on the sample moves to the
// second name.
void PaneFont::buildFontList()
{
    fontList_ = {L"Arial"};
    for (const wchar_t* chinese : {L"宋体", L"新宋体", L"黑体", L"微软雅黑", L"楷体"}) {
        fontList_.push_back(glossa::translate(chinese, "panefont"));
    }
    fontList_.insert(fontList_.end(), {L"Times New Roman", L"Segoe Script", L"Courier New", L"Comic Sans MS"});
    fontIndex_ = 0;
}

void PaneFont::layoutStyleButtons()
{
    for (int i = 0; i < styleButtonCount; ++i) {
        auto b = std::make_unique<FakeButton>();
        b->style = FakeButton::image;
        b->padding = kButtonPadding;
        b->checkable = true;
        b->host = this;
        b->setImage(bedrock::loadImageFromRes("inkboard", kButtonPictures[i]));
        // The buttons sit in one row along the top, each one step of side plus gap to the right of
        // the last.
        b->setRect(kGap + i * (kButtonSide + kGap), kGap, kButtonSide, kButtonSide);
        buttons_[static_cast<std::size_t>(i)] = std::move(b);
    }
    // Only the left-alignment button starts checked.
    buttons_[alignLeft]->checked = true;
}

void PaneFont::paintContent(QPainter& g, const QRect& client)
{
    if (background_) g.drawImage(client, *background_);
    g.fillRect(sample_, QColor::fromRgba(kHatchPaper));
    g.fillRect(sample_, QBrush(QColor::fromRgba(kHatchInk), Qt::DiagCrossPattern));
    QFont font(QString::fromStdWString(style_.fontName.substr(0, kMaxFaceName)));
    // The pixel size is kept at 1 or more, so a size of zero or below still gives a usable font.
    font.setPixelSize(std::max(1, style_.size));
    font.setWeight(style_.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(style_.italic);
    font.setUnderline(style_.underline);
    g.setFont(font);
    g.setPen(QColor::fromRgba(style_.colour));
    // Alignment 1 is centre, 2 is right, and any other value is left.
    const Qt::Alignment across = style_.alignment == 1 ? Qt::AlignHCenter : style_.alignment == 2 ? Qt::AlignRight
                                                                                                   : Qt::AlignLeft;
    // The clip keeps word-wrapped text inside the sample; restore removes it before the controls
    // are drawn over the panel.
    g.save();
    g.setClipRect(sample_);
    g.drawText(sample_, static_cast<int>(across | Qt::AlignTop) | Qt::TextWordWrap, sampleText_);
    g.restore();
    for (auto& b : buttons_) b->draw(g);
    slider_.draw(g);
    palette_.draw(g);
}

void PaneFont::onLButtonDown(int x, int y)
{
    // Every control is offered the press in turn; a press inside the sample also steps to the next
    // font family.
    for (auto& b : buttons_) b->onMouseDown(x, y);
    slider_.press(x, y);
    palette_.onMouseDown(x, y);
    if (sample_.contains(x, y)) {
        // This wraps at the end of the list: from index 9 of the ten names, it goes back to 0.
        fontIndex_ = (fontIndex_ + 1) % fontList_.size();
        style_.fontName = fontList_[fontIndex_];
        handOut();
    }
    redraw();
}

void PaneFont::onLButtonUp(int x, int y)
{
    for (auto& b : buttons_) b->onMouseUp(x, y);
    // A knob drag applies the release position once more before the slider lets go.
    if (slider_.pressed && slider_.onKnob) slider_.drag(x, y);
    slider_.release();
    palette_.onMouseUp(x, y);
}

void PaneFont::onMouseMove(int x, int y)
{
    // A move does anything only while a press that began on the knob is held.
    if (!slider_.pressed || !slider_.onKnob) return;
    slider_.drag(x, y);
    redraw();
}

// This keeps the three alignment buttons exclusive: 0, 1 and 2 each check exactly one of them, and
// any other value checks none.
void PaneFont::setAlignment(int alignment)
{
    style_.alignment = alignment;
    buttons_[alignLeft]->setChecked(alignment == 0);
    buttons_[alignCentre]->setChecked(alignment == 1);
    buttons_[alignRight]->setChecked(alignment == 2);
}

// Clicks arrive through WM_WIDGET_CLICK. Anything that is not one of the five style buttons is
// treated as a palette swatch. Its colour changes only when WM_BOX_SELECT arrives, and that
// message hands the style out again.
void PaneFont::onWidgetClick(FakeButton* button)
{
    if (button == buttons_[alignLeft].get()) {
        setAlignment(0);
    } else if (button == buttons_[alignCentre].get()) {
        setAlignment(1);
    } else if (button == buttons_[alignRight].get()) {
        setAlignment(2);
    } else if (button == buttons_[bold].get()) {
        style_.bold = !style_.bold;
        button->setChecked(style_.bold);
    } else if (button == buttons_[italic].get()) {
        style_.italic = !style_.italic;
        button->setChecked(style_.italic);
    } else {
        palette_.select(button);  // a swatch: the frame glides there and WM_BOX_SELECT follows
    }
    handOut();
    redraw();
}

std::intptr_t PaneFont::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (msg) {
    case WM_WIDGET_CLICK:
        onWidgetClick(reinterpret_cast<FakeButton*>(wParam));
        return 0;
    case WM_SLIDER_CHANGED:
        // This turns the value 0..1 back into a size, truncated; for example, 0.5 gives 0.5 * 64 +
        // 8 = 40.
        style_.size = static_cast<int>(slider_.value * (kMaxSize - kMinSize) + kMinSize);
        handOut();
        redraw();
        return 0;
    case WM_BOX_SELECT:
        // Only a selection from this pane's palette with an index in range changes the colour; any
        // other selection still triggers a redraw.
        if (reinterpret_cast<const FakeButtonBox*>(wParam) == &palette_ && lParam >= 0 && lParam < kPaletteSize) {
            // The alpha is forced to opaque, whatever the palette entry holds.
            style_.colour = boardPalette()[static_cast<std::size_t>(lParam)] | 0xFF000000u;
            handOut();
        }
        redraw();
        return 0;
    case plat::WM_TIMER:
        // The palette's timer drives its frame animation; the pane redraws only when onTimer
        // returns true.
        if (palette_.onTimer(static_cast<unsigned>(wParam))) redraw();
        return 0;
    default:
        return PaneWnd::onMessage(msg, wParam, lParam);
    }
}

}  // namespace inkboard
