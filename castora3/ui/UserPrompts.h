// UserPrompts: the questions the settings pages put to the user in windows of
// their own (a yes/no message box, folder and file choosers, the colour
// dialog). The pages ask through this seam so that tests can answer in the
// user's place; the standard prompts are Qt's dialogs.
#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QString>

class QWidget;

namespace castora3 {

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // A Yes/No message box owned by owner, Yes the default button; true on Yes.
    virtual bool askYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
    // Nothing when the user cancels.
    virtual std::optional<std::string> chooseFolder(QWidget* owner, const std::string& start) = 0;
    // nameFilter as Qt writes it ("Image (*.jpg *.png)"), empty for every file.
    virtual std::optional<std::string> chooseFile(QWidget* owner, const std::string& start,
                                                  const std::string& nameFilter) = 0;
    virtual std::optional<QColor> chooseColor(QWidget* owner, const QColor& initial) = 0;

    // The program's own prompts: Qt's message box and dialogs.
    static UserPrompts& standard();
};

}  // namespace castora3
