// SetFuncWnd: the settings page "功能设置": the pen overlay's width, the frame
// rate and quality of the live screen stream to the phones, the document
// folder, starting at login and starting hidden, and a button that puts
// these back to their defaults.
#pragma once

#include "ui/SettingsPage.h"

class QCheckBox;
class QComboBox;

namespace castora3 {

class BrowseEdit;

class SetFuncWnd : public SettingsPage {
public:
    static constexpr int kTemplateId = 146;
    // The start-at-login entry's name.
    static constexpr const char* kAutostartName = "Pellamar";

    SetFuncWnd(QWidget* parent, const SettingsContext& context);

private:
    void initDialog();
    void onBrushChosen(int index);
    void onBrushEdited(const QString& text);
    void onFrameRateChosen(int index);
    void onQualityChosen(int index);
    void onDocDirChanged(const QString& text);
    void onOpenDocDir();
    void onAutoRunClicked(bool ticked);
    void onAutoHideClicked(bool ticked);
    void onRestoreDefaults();
    bool addAutostart();
    void removeAutostartEntry();

    QComboBox* brush_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QComboBox* quality_ = nullptr;
    BrowseEdit* docDir_ = nullptr;
    QCheckBox* autoRun_ = nullptr;
    QCheckBox* autoHide_ = nullptr;
};

}  // namespace castora3
