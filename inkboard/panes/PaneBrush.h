// The pen pane: six pen kinds as tall sliding buttons, the stroke width, and
// a colour from the palette or, for the stamp and texture pens, a picture of
// the library's stamps or textures. Every choice goes to the canvas at once.
#pragma once

#include <array>
#include <memory>

#include "FakeButtonBox.h"
#include "MyButton2.h"
#include "PaneBoard.h"
#include "PaneWnd.h"
#include "Slider.h"

namespace inkboard {

class PaneBrush : public PaneWnd {
    Q_OBJECT
public:
    static constexpr int kKinds = 6;
    static constexpr int kStampKind = 4;
    static constexpr int kTextureKind = 5;

    PaneBrush(QWidget* parent, PaneBoard& board, PaneClock clock = {});
    ~PaneBrush() override;

    const PenChoice& choice() const { return pen_; }
    MyButton2& penButton(int kind) { return *penButtons_[kind]; }
    FakeButtonBox& paletteBox() { return palette_; }
    FakeButtonBox& stampBox() { return stamps_; }
    FakeButtonBox& textureBox() { return textures_; }
    Slider& widthSlider() { return slider_; }

protected:
    void paintContent(QPainter& g, const QRect& client) override;
    void onLButtonDown(int x, int y) override;
    void onLButtonUp(int x, int y) override;
    void onMouseMove(int x, int y) override;
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void layoutPenButtons();
    void buildPictureBox(FakeButtonBox& box, const std::vector<const Picture*>& pictures, int side, int padding,
                         int perRow, int rowStep);
    void choosePenKind(int kind);
    void onBoxSelect(const FakeButtonBox* box, int index);
    void runTimer(unsigned timerId);
    int kindOf(const FakeButton* button) const;
    void handToCanvas() { board_.setPen(pen_); }

    PaneBoard& board_;
    std::array<std::unique_ptr<MyButton2>, kKinds> penButtons_;
    FakeButtonBox palette_, stamps_, textures_;
    Slider slider_;
    PenChoice pen_;
    std::unique_ptr<QImage> background_, pattern_;
    // Read once: the library's lists do not change while a pane lives.
    const std::vector<const Picture*> stampPictures_, texturePictures_;
};

}  // namespace inkboard
