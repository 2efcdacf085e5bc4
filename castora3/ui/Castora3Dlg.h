// CCastora3Dlg: the program's hidden main dialog, the hub that other threads,
// a second start of the program and the whiteboard post their messages to.
// The application only constructs it, runs it, reads its window id and ends it.
#pragma once

#include "platform/MessageWindow.h"

#include <cstdint>

namespace castora3 {

class CCastora3Dlg : public plat::MessageWindow {
    Q_OBJECT
public:
    CCastora3Dlg();
    ~CCastora3Dlg() override;

    // Runs the dialog's loop, never shown, until it is ended; returns its result.
    int run();
    plat::WindowId windowId() const { return id(); }

    void showSettings();

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void onInitDialog();
    std::uint64_t publishedHandle_ = 0;  // what SET/MAINWND holds for a second start
};

}  // namespace castora3
