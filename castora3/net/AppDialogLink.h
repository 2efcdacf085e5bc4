// The dispatcher's link to the running program: the overlay modes and the pen
// pointer in the application context, and the main dialog's window queue.
#pragma once

#include "net/InputTargets.h"

namespace castora3 {

class AppDialogLink final : public DialogLink {
public:
    UiFlags uiFlags() override;
    void setPenDown(bool down) override;
    void sendRemotePointer(int x, int y, bool up, bool down) override;
    bool post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
};

}  // namespace castora3
