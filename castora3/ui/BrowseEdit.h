// BrowseEdit: an edit box with a browse button at its right end, as the
// settings pages use for the document folder, the custom cursor file and the
// watermark picture. The button opens a folder or file chooser (through
// UserPrompts) and puts the choice into the box, which reports it as any other
// change of its text.
#pragma once

#include <string>

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace castora3 {

class UserPrompts;

class BrowseEdit : public QWidget {
public:
    BrowseEdit(QWidget* parent, UserPrompts& prompts);

    void enableFolderBrowse();
    // filter as "Name|*.a;*.b||".
    void enableFileBrowse(const std::string& filter);

    QLineEdit* edit() const { return edit_; }
    QToolButton* browseButton() const { return button_; }
    QString text() const;
    void setText(const QString& text);

private:
    void browse();

    UserPrompts& prompts_;
    QLineEdit* edit_ = nullptr;
    QToolButton* button_ = nullptr;
    bool folderMode_ = true;
    std::string nameFilter_;
};

}  // namespace castora3
