// DialogPrompts: the board's file dialogs and message boxes (see DialogPrompts.h).
#include "DialogPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWindow>

#include "glossa/Glossa.h"

namespace inkboard {

namespace {

// Parentless, yet kept above the board by the window manager.
void standAbove(QWidget& dialog, QWidget* board)
{
    // The dialog is topmost only when the board is, so a topmost board does not hide it.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, board && board->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // winId() creates the native window, so windowHandle() is not null when setTransientParent is
    // called below.
    dialog.winId();
    if (board && board->window()->windowHandle()) dialog.windowHandle()->setTransientParent(board->window()->windowHandle());
}

// Opening accepts only an existing file; saving lets the dialog itself ask before replacing one.
// An empty string means the user cancelled or chose nothing.
std::wstring runFileDialog(QWidget* board, QFileDialog::AcceptMode mode, const std::wstring& filter,
                           const std::wstring& defaultName)
{
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdWString(qtNameFilter(filter)));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!defaultName.empty()) dialog.selectFile(QString::fromStdWString(defaultName));
    standAbove(dialog, board);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdWString();
}

}  // namespace

// Example: "Images|*.png;*.jpg||" keeps "*.png;*.jpg" up to the next bar, turns each ';' into a
// space, and gives "Images (*.png *.jpg)". A filter with no bar is returned unchanged.
std::wstring qtNameFilter(const std::wstring& filter)
{
    const auto bar = filter.find(L'|');
    if (bar == std::wstring::npos) return filter;
    std::wstring patterns = filter.substr(bar + 1);
    const auto end = patterns.find(L'|');
    if (end != std::wstring::npos) patterns.erase(end);
    for (wchar_t& c : patterns) {
        if (c == L';') c = L' ';
    }
    return filter.substr(0, bar) + L" (" + patterns + L")";
}

std::wstring DialogPrompts::chooseOpenFile(const std::wstring& filter)
{
    return runFileDialog(board_, QFileDialog::AcceptOpen, filter, {});
}

std::wstring DialogPrompts::chooseSaveFile(const std::wstring& filter, const std::wstring& defaultName)
{
    return runFileDialog(board_, QFileDialog::AcceptSave, filter, defaultName);
}

bool DialogPrompts::confirmOverwrite(const std::wstring& path)
{
    QMessageBox box(QMessageBox::Question, QString(),
                    QString::fromStdWString(glossa::translate(L"文件已存在，是否替换？", "dialogprompts")) +
                        QStringLiteral("\n") + QString::fromStdWString(path),
                    QMessageBox::Yes | QMessageBox::No);
    standAbove(box, board_);
    // Only the Yes button counts as consent; any other way out of the box is a no.
    return box.exec() == QMessageBox::Yes;
}

void DialogPrompts::showError(const std::wstring& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdWString(text), QMessageBox::Ok);
    standAbove(box, board_);
    box.exec();
}

}  // namespace inkboard
