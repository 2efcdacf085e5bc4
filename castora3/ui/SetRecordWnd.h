// SetRecordWnd: the settings page "微课录制": where the screen recordings are
// kept (with buttons that open that folder and the last recording) and the
// recorder's frame rate, picture quality and watermark picture, which the
// recorder reads at each start.
#pragma once

#include "ui/SettingsPage.h"

class QComboBox;
class QLineEdit;

namespace castora3 {

class BrowseEdit;

class SetRecordWnd : public SettingsPage {
public:
    static constexpr int kTemplateId = 153;

    SetRecordWnd(QWidget* parent, const SettingsContext& context);

private:
    void initDialog();
    void onOpenRecordFolder();
    void onPlayLastRecording();
    void onFrameRateChosen(int index);
    void onQualityChosen(int index);
    void onWatermarkChanged(const QString& text);

    QLineEdit* recordFolder_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QComboBox* quality_ = nullptr;
    BrowseEdit* watermark_ = nullptr;
};

}  // namespace castora3
