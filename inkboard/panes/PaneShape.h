// The shape pane: fifteen shape kinds, the line width and a colour from the
// palette the pen pane shows. Every choice goes to the canvas's shape tool at
// once.
#pragma once

#include <array>
#include <memory>

#include "FakeButton.h"
#include "FakeButtonBox.h"
#include "PaneBoard.h"
#include "PaneWnd.h"
#include "Slider.h"

namespace inkboard {

class PaneShape : public PaneWnd {
    Q_OBJECT
public:
    // Kind 15, the pentagon, has no button: the pane never chooses it.
    static constexpr int kKinds = 15;

    PaneShape(QWidget* parent, PaneBoard& board, PaneClock clock = {});
    ~PaneShape() override;

    const ShapeChoice& choice() const { return shape_; }
    FakeButton& shapeButton(int kind) { return *shapeButtons_[kind]; }
    FakeButtonBox& paletteBox() { return palette_; }
    Slider& widthSlider() { return slider_; }

protected:
    void paintContent(QPainter& g, const QRect& client) override;
    void onLButtonDown(int x, int y) override;
    void onLButtonUp(int x, int y) override;
    void onMouseMove(int x, int y) override;
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void layoutShapeButtons();
    void chooseShapeKind(int kind);
    int kindOf(const FakeButton* button) const;
    void handToCanvas() { board_.setShape(shape_); }

    PaneBoard& board_;
    FakeButtonBox palette_;
    std::array<std::unique_ptr<FakeButton>, kKinds> shapeButtons_;
    Slider slider_;
    ShapeChoice shape_;
    std::unique_ptr<QImage> pattern_, background_;
};

}  // namespace inkboard
