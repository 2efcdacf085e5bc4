// SettingsPage: what the five pages of the settings window share. A page is a
// white child window laid out in dialog units like a dialog template; its
// controls carry their template ids as object names ("1002"), and it builds
// them through the helpers below. Texts are translated by the page itself.
#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace castora3 {

struct SettingsContext;

class SettingsPage : public QWidget {
public:
    SettingsPage(QWidget* parent, const SettingsContext& context, int templateId);

    int templateId() const { return templateId_; }

protected:
    // Controls at template positions (dialog units). id 0: a control that no
    // handler addresses.
    QGroupBox* addGroup(const char* title, int x, int y, int w, int h);
    QLabel* addLabel(const char* text, int x, int y, int w, int h, int id = 0);
    QLabel* addIcon(int pictureId, int x, int y);
    QPushButton* addButton(const char* text, int id, int x, int y, int w, int h);
    QCheckBox* addCheck(const char* text, int id, int x, int y, int w, int h);
    QComboBox* addList(int id, int x, int y, int w, int h);
    QLineEdit* addEdit(int id, int x, int y, int w, int h);
    // Puts a control made elsewhere at its template place.
    void place(QWidget* control, int id, int x, int y, int w, int h);

    // The page's texts in the loaded language: base initialisation ends here.
    void translate();

    const SettingsContext& context_;

private:
    const int templateId_;
};

}  // namespace castora3
