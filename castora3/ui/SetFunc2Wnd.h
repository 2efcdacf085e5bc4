// SetFunc2Wnd: the settings page "辅助功能": the cursor theme put in place when
// a phone connects (and at once when chosen here), the custom cursor file,
// the simple photo board that stands in for the whiteboard, and the
// whiteboard's page colour.
#pragma once

#include "ui/SettingsPage.h"

class QCheckBox;
class QColor;
class QComboBox;

namespace castora3 {

class BrowseEdit;
class ColorButton;

class SetFunc2Wnd : public SettingsPage {
public:
    static constexpr int kTemplateId = 150;
    static constexpr int kThemeCount = 10;

    SetFunc2Wnd(QWidget* parent, const SettingsContext& context);

private:
    void initDialog();
    void onShowCursorClicked(bool ticked);
    void onThemeChosen(int index);
    void onCursorPathChanged(const QString& text);
    void onSimplePhotoClicked(bool ticked);
    void onColorChosen(const QColor& color);

    QCheckBox* showCursor_ = nullptr;
    QComboBox* themes_ = nullptr;
    BrowseEdit* cursorPath_ = nullptr;
    QCheckBox* simplePhoto_ = nullptr;
    ColorButton* boardColor_ = nullptr;
};

}  // namespace castora3
