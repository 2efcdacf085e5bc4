// GraphicsView: the canvas, the child window filling the whiteboard that
// shows its current page. It keeps the page's bottom layer rendered in a
// back buffer, draws selected and transient items and the rubber band of a
// stroke or shape on top at each paint, turns mouse input into items by tool
// mode, and runs the fading pen's timer. It tells its parent window of
// content and tool changes by posted messages.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/CanvasGeometry.h"
#include "model/FadeStep.h"
#include "model/TextStyle.h"
#include "platform/MessageWindow.h"

namespace inkboard {

class GraphicsItem;
class MyEdit;
class Page;
class Picture;

enum ToolMode : int {
    kModeSelect = 0,
    kModePen = 1,
    kModeShape = 2,
    kModeText = 3,
    kModePan = 4,
    kModeEraser = 5,
};

class GraphicsView : public plat::MessageWindow, public CanvasGeometry {
public:
    // notify: the window that gets WM_BOARD_CHANGED and WM_TOOL_CHANGED.
    GraphicsView(QWidget* parent, plat::WindowId notify);
    ~GraphicsView() override;

    PointF origin() const override { return origin_; }
    int clientWidth() const override { return width(); }
    int clientHeight() const override { return height(); }

    Page* page() const { return page_; }
    // A different page (null included) is shown with the origin back in the
    // middle; the page left ends its fading stroke first.
    void setPage(Page* page);
    int mode() const { return mode_; }
    void setMode(int mode, bool redraw);
    void redrawBackBuffer();
    // Adds the item to the page (dropped without one) and reports the change.
    void commitItem(std::unique_ptr<GraphicsItem> item);
    void stopFadingPen();
    void rotateSelected(float degrees);
    // A zoom from the phone: the gesture in progress moves nothing more until
    // the button is next pressed or released.
    void suspendDrag() { dragSuspended_ = true; }
    // Text from the phone for the open text box: it becomes a text item styled
    // like the box and the box hides; with no box shown it is dropped.
    void commitInputText(const std::wstring& text);
    // Styles the text box (and the text items made from it).
    void setTextStyle(const TextStyle& style);
    // The text box, made hidden at the first paint; null before.
    MyEdit* textBox() const { return textBox_; }

    // Written by the pen and shape panes; used from the next stroke or shape.
    void setPen(int kind, std::uint32_t argb, float width, const Picture* picture);
    void setShape(int kind, std::uint32_t argb, float width);
    int penKind() const { return penKind_; }
    std::uint32_t penColour() const { return penColour_; }
    float penWidth() const { return penWidth_; }
    const Picture* penPicture() const { return penPicture_; }
    int shapeKind() const { return shapeKind_; }
    std::uint32_t shapeColour() const { return shapeColour_; }
    float shapeWidth() const { return shapeWidth_; }

    // While the PDF export reads the pages on its worker, the canvas shows its
    // back buffer as it is: no top layer, no rubber band, no rebuild.
    void setFrozen(bool frozen);
    bool isFrozen() const { return frozen_; }

    // The fade timer's clock (milliseconds); tests give their own.
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
    // In the screen's own pixels (its device pixel ratio is the canvas's).
    const QImage& backBuffer() const { return back_; }
    bool isButtonDown() const { return buttonDown_; }

    // Pointer input in client pixels; the Qt mouse events come here.
    void onLButtonDown(int x, int y);
    void onMouseMove(int x, int y, unsigned keyFlags);
    void onLButtonUp(int x, int y);
    void onFadeTimer();

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ensureBuffers();
    void centreOrigin();
    PointF pageAt(int x, int y) const;
    void drawRubberBand(QPainter& painter);
    void releasePen();
    void releaseShape(int x, int y);
    void ensureTextBox();
    void pressText();
    void releaseText(int x, int y);
    void commitTextBox(const std::wstring& text);
    void notifyParent(unsigned msg);

    const plat::WindowId notify_;
    Page* page_ = nullptr;
    int mode_ = kModePen;
    bool buttonDown_ = false;
    bool dragSuspended_ = false;
    bool frozen_ = false;
    PointF press_;
    PointF current_;
    QImage back_;
    QSize bufferSize_;
    PointF origin_;
    PointF originAtPan_;
    std::vector<PointF> stroke_;
    int penKind_ = 0;
    std::uint32_t penColour_ = 0xFF000000;
    float penWidth_ = 6.0f;
    const Picture* penPicture_ = nullptr;
    int shapeKind_ = 0;
    std::uint32_t shapeColour_ = 0xFF000000;
    float shapeWidth_ = 6.0f;
    FadeState fade_;
    std::function<std::int64_t()> clock_;
    MyEdit* textBox_ = nullptr;  // a child: deleted with the canvas
    bool textBoxArmed_ = false;  // a text-mode press hid or found no box: the release opens one
    TextStyle textStyle_;        // the last style handed, kept for a box made later
};

}  // namespace inkboard
