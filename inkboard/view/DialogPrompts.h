// DialogPrompts: the board's own answers to its prompts, with the system's
// file dialogs and message boxes. They have no parent, so that they do not
// become part of the board, but stand above it as its transient windows,
// even when the board is topmost.
#pragma once

#include "BoardPrompts.h"

namespace inkboard {

class DialogPrompts : public BoardPrompts {
public:
    explicit DialogPrompts(QWidget* board) : board_(board) {}

    std::wstring chooseOpenFile(const std::wstring& filter) override;
    std::wstring chooseSaveFile(const std::wstring& filter, const std::wstring& defaultName) override;
    bool confirmOverwrite(const std::wstring& path) override;
    void showError(const std::wstring& text) override;

private:
    QWidget* board_;
};

// The filter of the file menu in the form Qt's file dialog takes:
// "All files|*.jpg;*pdf||" gives "All files (*.jpg *pdf)".
std::wstring qtNameFilter(const std::wstring& filter);

}  // namespace inkboard
