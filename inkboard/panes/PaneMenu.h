// PaneMenu: the board's file menu. Its five buttons insert a file (a picture,
// or the pages of a PDF, XPS or Office document), open a board document,
// save the board as one, export it as PDF, and leave the board. Files are
// chosen through the board's prompts, which tests answer without dialogs.
#pragma once

#include <QImage>
#include <array>
#include <memory>
#include <string>

#include "FakeButton.h"
#include "PaneWnd.h"

namespace inkboard {

class PainterMainWnd;

// The menu's rules, as the tables they are.
namespace filemenu {

inline constexpr wchar_t kInsertFilter[] =
    L"All files|*.jpg;*.png;*.bmp;*.gif;*pdf;*.xps;*.doc;*.docx;*.ppt;*.pptx;*.xls;*.xlsx||";
inline constexpr wchar_t kBoardFilter[] = L"wbd|*.wbd||";
inline constexpr wchar_t kPdfFilter[] = L"pdf|*.pdf||";

enum class InsertKind { none, picture, pdfOrXps, office };

// What inserting the file does, by its suffix, whatever its case.
InsertKind insertKindOf(const std::wstring& path);
// The path as saved: with "." + suffix appended unless its own suffix is
// that one (compared without case).
std::wstring withSuffix(const std::wstring& path, const std::wstring& suffix);

}  // namespace filemenu

class PaneMenu : public PaneWnd {
    Q_OBJECT
public:
    enum Button { insertFile, open, save, exportPdf, exit, buttonCount };

    explicit PaneMenu(PainterMainWnd& board, PaneClock clock = {});
    ~PaneMenu() override;

    FakeButton& button(Button which) { return *buttons_[which]; }

protected:
    void paintContent(QPainter& g, const QRect& client) override;
    void onLButtonDown(int x, int y) override;
    void onLButtonUp(int x, int y) override;
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void layoutButtons();
    void onClick(const FakeButton* button);
    void insertChosenFile();
    // The chosen name with its suffix, or "" when the user gave up: a name
    // the suffix rule changed to an existing file's is asked about first.
    std::wstring chooseTarget(const wchar_t* filter, const std::wstring& suffix);

    PainterMainWnd& board_;
    std::unique_ptr<QImage> background_;
    std::array<std::unique_ptr<FakeButton>, buttonCount> buttons_;
};

}  // namespace inkboard
