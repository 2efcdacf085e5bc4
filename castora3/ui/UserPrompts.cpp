// UserPrompts: Qt's dialogs behind the settings pages' questions (see UserPrompts.h).
#include "ui/UserPrompts.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace castora3 {

namespace {

// Each method opens a modal Qt dialog and turns its cancel result into an empty optional or false,
// so callers never see Qt's empty string or invalid colour.
class QtPrompts : public UserPrompts {
public:
    bool askYesNo(QWidget* owner, const QString& text, const QString& caption) override
    {
        // Any answer other than Yes, including closing the box, gives false.
        return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    }

    std::optional<std::string> chooseFolder(QWidget* owner, const std::string& start) override
    {
        const QString chosen = QFileDialog::getExistingDirectory(owner, {}, QString::fromStdString(start));
        // Qt gives an empty string when the chooser is cancelled; otherwise the path comes back as
        // UTF-8 through toStdString.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.toStdString();
    }

    std::optional<std::string> chooseFile(QWidget* owner, const std::string& start,
                                          const std::string& nameFilter) override
    {
        const QString chosen = QFileDialog::getOpenFileName(owner, {}, QString::fromStdString(start),
                                                            QString::fromStdString(nameFilter));
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.toStdString();
    }

    std::optional<QColor> chooseColor(QWidget* owner, const QColor& initial) override
    {
        const QColor chosen = QColorDialog::getColor(initial, owner);
        // getColor returns an invalid colour when the dialog is cancelled.
        if (!chosen.isValid())
            return std::nullopt;
        return chosen;
    }
};

}  // namespace

UserPrompts& UserPrompts::standard()
{
    // A function-local static: it is built once, on the first call, and the same instance is
    // handed to every caller until the program ends.
    static QtPrompts prompts;
    return prompts;
}

}  // namespace castora3
