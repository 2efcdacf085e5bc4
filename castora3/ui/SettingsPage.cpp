// SettingsPage: the settings pages' shared look and layout (see SettingsPage.h).
#include "ui/SettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "glossa/Glossa.h"
#include "ui/DialogUnits.h"
#include "ui/ResourcePictures.h"

namespace castora3 {

namespace {

// Icons are fixed in pixels, not dialog units.
constexpr int kIconPixels = 32;

}  // namespace

SettingsPage::SettingsPage(QWidget* parent, const SettingsContext& context, int templateId)
    : QWidget(parent), context_(context), templateId_(templateId)
{
    // White behind every control; labels, group boxes and check boxes draw
    // their text on it without a background of their own.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without autoFillBackground the white palette would not be painted.
    setAutoFillBackground(true);
}

void SettingsPage::place(QWidget* control, int id, int x, int y, int w, int h)
{
    // Id 0 leaves the control without an object name, as with groups and plain labels. Other ids
    // become names such as "1008", which pages find with findChild.
    if (id != 0)
        control->setObjectName(QString::number(id));
    // Dialog units are converted to pixels here, so pages give every position in units.
    control->setGeometry(dluRect(x, y, w, h));
}

QGroupBox* SettingsPage::addGroup(const char* title, int x, int y, int w, int h)
{
    auto* group = new QGroupBox(QString::fromUtf8(title), this);
    place(group, 0, x, y, w, h);
    return group;
}

QLabel* SettingsPage::addLabel(const char* text, int x, int y, int w, int h, int id)
{
    auto* label = new QLabel(QString::fromUtf8(text), this);
    // What a page shows comes from files and settings: never read as markup.
    label->setTextFormat(Qt::PlainText);
    place(label, id, x, y, w, h);
    return label;
}

QLabel* SettingsPage::addIcon(int pictureId, int x, int y)
{
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(loadPngResource(pictureId)).scaled(
        kIconPixels, kIconPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Only the position is in dialog units; the size stays 32 by 32 pixels.
    icon->setGeometry(dluX(x), dluY(y), kIconPixels, kIconPixels);
    return icon;
}

QPushButton* SettingsPage::addButton(const char* text, int id, int x, int y, int w, int h)
{
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    // Not auto-default, so it does not become the default button when it takes focus.
    button->setAutoDefault(false);
    place(button, id, x, y, w, h);
    return button;
}

QCheckBox* SettingsPage::addCheck(const char* text, int id, int x, int y, int w, int h)
{
    auto* check = new QCheckBox(QString::fromUtf8(text), this);
    place(check, id, x, y, w, h);
    return check;
}

QComboBox* SettingsPage::addList(int id, int x, int y, int w, int h)
{
    auto* list = new QComboBox(this);
    place(list, id, x, y, w, h);
    return list;
}

QLineEdit* SettingsPage::addEdit(int id, int x, int y, int w, int h)
{
    auto* edit = new QLineEdit(this);
    place(edit, id, x, y, w, h);
    return edit;
}

void SettingsPage::translate()
{
    // Uses the templateId passed to the constructor, the page's own kTemplateId.
    glossa::setDialogLanguage(this, templateId_);
}

}  // namespace castora3
