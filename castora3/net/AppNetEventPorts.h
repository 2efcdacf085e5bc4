// What the network events reach in the running program: the peer server's
// controlling-phone test, the application context, the settings and the
// system cursor.
#pragma once

#include "net/NetEvents.h"

class TcpServer;

namespace castora3 {

class AppNetEventPorts final : public NetEventPorts {
public:
    explicit AppNetEventPorts(const TcpServer& server) : server_(server) {}

    bool isAdmin(SessionId session) override;
    SessionId liveSourceSession() override;
    bool postToMain(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void closeSettingsWindow() override;
    int showCursorSetting() override;
    int cursorSetting() override;
    void setSystemCursor(int index) override;

private:
    const TcpServer& server_;
};

}  // namespace castora3
