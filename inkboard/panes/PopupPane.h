// What the board's main window asks of each of its pop-up panes (pen, shape,
// page strip, file menu, text): pop up standing on a point, show, hide.
#pragma once

namespace inkboard {

class PopupPane {
public:
    virtual ~PopupPane() = default;
    // show: centred on x with the bottom edge at y (screen), then shown; else hidden.
    virtual void popupAt(bool show, int x, int y) = 0;
    // A pane's own show and hide; hiding records when, for the next toggle.
    virtual void show(bool show) = 0;
    virtual bool isPaneVisible() const = 0;
};

}  // namespace inkboard
