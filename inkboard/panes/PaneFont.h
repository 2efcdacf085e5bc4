// PaneFont: the text tool's pane. The user chooses the font (a click on the
// sample steps through the offered families), the size, bold, italic, the
// alignment and the colour of the text typed into the canvas's text box; the
// sample shows the choice. Every change hands one whole TextStyle to the
// board; the first one goes out when the size slider's first value arrives.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "FakeButton.h"
#include "FakeButtonBox.h"
#include "PaneWnd.h"
#include "Slider.h"
#include "model/TextStyle.h"

namespace inkboard {

class PaneFont : public PaneWnd {
    Q_OBJECT
public:
    static constexpr int kMinSize = 8;
    static constexpr int kMaxSize = 72;
    enum StyleButton { bold, italic, alignLeft, alignCentre, alignRight, styleButtonCount };

    using StyleSink = std::function<void(const TextStyle&)>;

    // handOut: where each whole style goes (the board's setTextStyle).
    PaneFont(QWidget* parent, StyleSink handOut, PaneClock clock = {});
    ~PaneFont() override;

    const TextStyle& style() const { return style_; }
    const std::vector<std::wstring>& fontList() const { return fontList_; }
    FakeButton& styleButton(StyleButton which) { return *buttons_[which]; }
    FakeButtonBox& paletteBox() { return palette_; }
    Slider& sizeSlider() { return slider_; }
    QRect sampleRect() const { return sample_; }

protected:
    void paintContent(QPainter& g, const QRect& client) override;
    void onLButtonDown(int x, int y) override;
    void onLButtonUp(int x, int y) override;
    void onMouseMove(int x, int y) override;
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void buildFontList();
    void layoutStyleButtons();
    void onWidgetClick(FakeButton* button);
    void setAlignment(int alignment);
    void handOut() { handOut_(style_); }

    StyleSink handOut_;
    std::unique_ptr<QImage> background_;
    std::array<std::unique_ptr<FakeButton>, styleButtonCount> buttons_;
    Slider slider_;
    FakeButtonBox palette_;
    TextStyle style_;
    std::vector<std::wstring> fontList_;
    std::size_t fontIndex_ = 0;
    QString sampleText_;
    QRect sample_;
};

}  // namespace inkboard
