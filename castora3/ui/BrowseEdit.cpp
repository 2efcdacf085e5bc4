// BrowseEdit: an edit box with a browse button (see BrowseEdit.h).
#include "ui/BrowseEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "ui/SettingsValues.h"
#include "ui/UserPrompts.h"

namespace castora3 {

// The children belong to this widget and go with it. A layout with no margins or spacing puts the
// button flush against the box, with the box taking the spare width.
BrowseEdit::BrowseEdit(QWidget* parent, UserPrompts& prompts) : QWidget(parent), prompts_(prompts)
{
    edit_ = new QLineEdit(this);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    // With TabFocus only, clicking the button does not take focus from the box.
    button_->setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, [this] { browse(); });
}

void BrowseEdit::enableFolderBrowse()
{
    folderMode_ = true;
    // Folder mode drops any filter set before.
    nameFilter_.clear();
}

void BrowseEdit::enableFileBrowse(const std::string& filter)
{
    folderMode_ = false;
    // The filter is converted once here and reused by each browse.
    nameFilter_ = nameFilterOf(filter);
}

QString BrowseEdit::text() const
{
    return edit_->text();
}

void BrowseEdit::setText(const QString& text)
{
    edit_->setText(text);
}

void BrowseEdit::browse()
{
    // The chooser opens at the box's current text. A cancelled choice returns nothing and leaves
    // the text as it was. A choice goes in through setText, which emits the box's textChanged.
    const std::string start = edit_->text().toStdString();
    const auto chosen = folderMode_ ? prompts_.chooseFolder(this, start)
                                    : prompts_.chooseFile(this, start, nameFilter_);
    if (chosen)
        edit_->setText(QString::fromStdString(*chosen));
}

}  // namespace castora3
