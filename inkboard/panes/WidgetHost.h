// What a pane's windowless widgets (buttons, button boxes, sliders) need of the
// pane that hosts them: posting their three messages to it and running their
// animation timers on it. Panes implement it on their window; tests record it.
#pragma once

#include <cstdint>

#include "platform/Messages.h"

namespace inkboard {

// Posted, never sent, to the host. The objects named by wParam stay the pane's;
// the receiver only compares them with its own widgets.
constexpr unsigned WM_WIDGET_CLICK = plat::WM_USER + 200;    // wParam: the button
constexpr unsigned WM_SLIDER_CHANGED = plat::WM_USER + 201;  // the host reads its slider
constexpr unsigned WM_BOX_SELECT = plat::WM_USER + 202;      // wParam: the box, lParam: index

// Animations run on 20 ms timers of the host.
constexpr int kWidgetTimerMs = 20;

class WidgetHost {
public:
    virtual ~WidgetHost() = default;
    virtual void postWidgetMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void startWidgetTimer(unsigned timerId, int ms) = 0;
    virtual void stopWidgetTimer(unsigned timerId) = 0;
};

// A timer id of its own for each animating widget: ids are handed out once per
// process, so two widgets of one pane never share a timer, and they fit the
// 32 bits a timer id has.
unsigned newWidgetTimerId();

template <typename T>
std::uintptr_t widgetParam(const T* widget) {
    return reinterpret_cast<std::uintptr_t>(widget);
}

}  // namespace inkboard
