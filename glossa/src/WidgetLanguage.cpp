// Translation of dialogs and menus in place: each text a window shows is
// replaced by its translation, so a layout is written once in the source language.
#include "glossa/Glossa.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

namespace glossa {

namespace {

QString translated(const QString& text, const std::string& section)
{
    if (text.isEmpty()) {
        return text;
    }
    return QString::fromStdWString(translate(text.toStdWString(), section));
}

// Each kind of control keeps its text in its own property.
void translateWidget(QWidget* widget, const std::string& section)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(translated(label->text(), section));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(translated(button->text(), section));
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(translated(box->title(), section));
    }
}

}  // namespace

void setDialogLanguage(QWidget* dialog, int templateId)
{
    if (!dialog) {
        return;
    }
    const std::string section = dialogSection(templateId);
    dialog->setWindowTitle(translated(dialog->windowTitle(), section));
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        translateWidget(child, section);
    }
}

void setMenuLanguage(QMenu* menu)
{
    if (!menu) {
        return;
    }
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        action->setText(translated(action->text(), "menu"));
        if (QMenu* sub = action->menu()) {
            setMenuLanguage(sub);
        }
    }
}

}  // namespace glossa
