// The questions and notices the whiteboard puts to the user: choosing a file
// to open or to save, whether to overwrite a file, and error notices. The
// board answers them with dialogs of its own (DialogPrompts); tests answer
// them without any.
#pragma once

#include <string>

class QWidget;

namespace inkboard {

class BoardPrompts {
public:
    virtual ~BoardPrompts() = default;
    // filter as the file menu writes it: "name|pattern;pattern||". The
    // chosen path, or "" when the user cancelled.
    virtual std::wstring chooseOpenFile(const std::wstring& filter) = 0;
    virtual std::wstring chooseSaveFile(const std::wstring& filter, const std::wstring& defaultName) = 0;
    // The file exists: may it be replaced?
    virtual bool confirmOverwrite(const std::wstring& path) = 0;
    virtual void showError(const std::wstring& text) = 0;
};

}  // namespace inkboard
