// SetMainWnd: the settings window's first page, "基本设置". The teacher renames
// the PC as the phones see it, chooses which of the PC's addresses the peer
// server listens on (a change takes a restart of the program), sees whether a
// phone is connected and disconnects it, and finds the connection QR code.
#pragma once

#include <cstdint>

#include "ui/SettingsPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace castora3 {

class CQRStatic;

class SetMainWnd : public SettingsPage {
public:
    static constexpr int kTemplateId = 144;
    static constexpr int kStatusPeriodMs = 1500;

    SetMainWnd(QWidget* parent, const SettingsContext& context);

    // The connection line and the disconnect button from the phones now identified.
    void refreshStatus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initDialog();
    void fillAddresses(std::uint32_t bound);
    void onNameChanged(const QString& text);
    void onNameKillFocus();
    void onComputerName();
    void onBindIpChanged(int index);
    void onDisconnect();
    void useServerName(const std::string& name);

    QLineEdit* name_ = nullptr;
    QComboBox* addresses_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* disconnect_ = nullptr;
    CQRStatic* qr_ = nullptr;
    QTimer* statusTimer_ = nullptr;
};

}  // namespace castora3
