// PaneMenu: the board's file menu (see PaneMenu.h).
#include "PaneMenu.h"

#include <algorithm>
#include <cwctype>

#include "BoardFile.h"
#include "PainterMainWnd.h"
#include "PdfExport.h"
#include "bedrock/Bedrock.h"
#include "bedrock/BedrockGraphics.h"
#include "glossa/Glossa.h"
#include "model/BoardMessages.h"
#include "view/BoardPrompts.h"

namespace inkboard {

namespace filemenu {

namespace {

// The text is taken by value and each wide character is passed through towupper, so suffix
// comparisons ignore case.
std::wstring upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

}  // namespace

InsertKind insertKindOf(const std::wstring& path)
{
    struct Group {
        InsertKind kind;
        std::initializer_list<const wchar_t*> suffixes;
    };
    // The table is built once. Suffixes are stored in upper case because they are compared after
    // upper(), and the first group holding the suffix decides the kind.
    static const Group groups[] = {
        {InsertKind::picture, {L"JPG", L"PNG", L"BMP", L"GIF"}},
        {InsertKind::pdfOrXps, {L"PDF", L"XPS"}},
        {InsertKind::office, {L"DOC", L"DOCX", L"PPT", L"PPTX", L"XLS", L"XLSX"}},
    };
    // The suffix, uppercased, must equal one entry exactly; a suffix in no group gives none.
    const std::wstring suffix = upper(bedrock::getFileName(path, L"suffix"));
    for (const Group& group : groups) {
        for (const wchar_t* s : group.suffixes) {
            if (suffix == s) return group.kind;
        }
    }
    return InsertKind::none;
}

std::wstring withSuffix(const std::wstring& path, const std::wstring& suffix)
{
    // For example, with "wbd", "plan.WBD" is kept as it is, "plan" becomes "plan.wbd", and
    // "plan.pdf" becomes "plan.pdf.wbd".
    if (upper(bedrock::getFileName(path, L"suffix")) == upper(suffix)) return path;
    return path + L"." + suffix;
}

}  // namespace filemenu

namespace {

constexpr int kGap = 8;
constexpr int kTip = 16;
constexpr int kMaxButtonHeight = 36;
constexpr int kButtonPadding = 6;
constexpr int kBackground = 2089;

struct ButtonLook {
    const wchar_t* caption;
    int icon;
};
constexpr ButtonLook kButtons[PaneMenu::buttonCount] = {
    {L"插入文件", 2062}, {L"打开", 2053}, {L"保存", 2054}, {L"导出为PDF", 2052}, {L"退出", 2051},
};

}  // namespace

PaneMenu::PaneMenu(PainterMainWnd& board, PaneClock clock) : PaneWnd(&board, std::move(clock)), board_(board)
{
    setObjectName("PaneMenu");
    background_ = bedrock::loadImageFromRes("inkboard", kBackground);
    resize(background_ ? background_->size() : QSize(164, 283));
    layoutButtons();
}

PaneMenu::~PaneMenu() = default;

void PaneMenu::layoutButtons()
{
    const int w = width();
    const int h = height();
    // This fits five buttons into the height minus six gaps and the tip, capped at 36. With the
    // fallback 164 x 283 size: (283 - 48 - 16) / 5 = 43, so the height is 36.
    const int buttonHeight = std::min((h - 6 * kGap - kTip) / 5, kMaxButtonHeight);
    // The space left over is spread over the four spaces between buttons. With the fallback size:
    // 36 + (283 - 180 - 16 - 16) / 4 = 36 + 17 = 53, which puts the buttons at y = 8, 61, 114, 167
    // and 220.
    const int step = buttonHeight + (h - 5 * buttonHeight - kTip - 2 * kGap) / 4;
    for (int i = 0; i < buttonCount; ++i) {
        auto b = std::make_unique<FakeButton>();
        b->style = FakeButton::iconWithCaption;
        b->padding = kButtonPadding;
        b->host = this;
        // An icon that does not load leaves a button that still highlights and clicks.
        if (auto icon = bedrock::loadImageFromRes("inkboard", kButtons[i].icon)) b->setImage(std::move(icon));
        b->caption = QString::fromStdWString(glossa::translate(kButtons[i].caption, "panemenu"));
        // Each button spans the pane's width less a gap on either side.
        b->setRect(kGap, kGap + i * step, w - 2 * kGap, buttonHeight);
        buttons_[static_cast<std::size_t>(i)] = std::move(b);
    }
}

void PaneMenu::paintContent(QPainter& g, const QRect& client)
{
    if (background_) g.drawImage(client, *background_);
    for (auto& b : buttons_) b->draw(g);
}

void PaneMenu::onLButtonDown(int x, int y)
{
    // Every button sees the press, and the pane redraws so the press state shows.
    for (auto& b : buttons_) b->onMouseDown(x, y);
    redraw();
}

void PaneMenu::onLButtonUp(int x, int y)
{
    for (auto& b : buttons_) b->onMouseUp(x, y);
    redraw();
}

std::intptr_t PaneMenu::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Only widget clicks are handled here; their wParam carries the clicked button.
    if (msg != WM_WIDGET_CLICK) return PaneWnd::onMessage(msg, wParam, lParam);
    onClick(reinterpret_cast<const FakeButton*>(wParam));
    return 0;
}

std::wstring PaneMenu::chooseTarget(const wchar_t* filter, const std::wstring& suffix)
{
    // The suggested name is the current time followed by the suffix.
    const std::wstring chosen =
        board_.prompts().chooseSaveFile(filter, bedrock::str2wstr(bedrock::getCurrentTime()) + L"." + suffix);
    // An empty answer means the user cancelled.
    if (chosen.empty()) return {};
    const std::wstring target = filemenu::withSuffix(chosen, suffix);
    // The dialog asked about the name chosen, not about the one the suffix made.
    if (target != chosen && bedrock::getFileType(bedrock::wstr2str(target)) == 0 &&
        !board_.prompts().confirmOverwrite(target))
        return {};
    return target;
}

void PaneMenu::insertChosenFile()
{
    const std::wstring path = board_.prompts().chooseOpenFile(filemenu::kInsertFilter);
    if (path.empty()) return;
    // A file whose suffix maps to none is ignored without a message.
    switch (filemenu::insertKindOf(path)) {
    case filemenu::InsertKind::picture:
        board_.insertImageFile(path);
        break;
    case filemenu::InsertKind::pdfOrXps:
        board_.importPdf(path);
        break;
    case filemenu::InsertKind::office:
        board_.importOffice(path);
        break;
    case filemenu::InsertKind::none:
        break;
    }
}

void PaneMenu::onClick(const FakeButton* button)
{
    if (button == buttons_[insertFile].get()) {
        insertChosenFile();
    } else if (button == buttons_[open].get()) {
        const std::wstring path = board_.prompts().chooseOpenFile(filemenu::kBoardFilter);
        // A cancelled dialog opens nothing.
        if (!path.empty()) openBoard(path, board_);
    } else if (button == buttons_[save].get()) {
        const std::wstring target = chooseTarget(filemenu::kBoardFilter, L"wbd");
        // saveBoard logged why and kept any older document; the user hears of it here.
        if (!target.empty() && !saveBoard(board_, target))
            board_.prompts().showError(glossa::translate(L"保存文件失败", "paintermainwnd"));
    } else if (button == buttons_[exportPdf].get()) {
        const std::wstring target = chooseTarget(filemenu::kPdfFilter, L"pdf");
        // The export's outcome is not reported here.
        if (!target.empty()) inkboard::exportPdf(target, board_);
    } else if (button == buttons_[exit].get()) {
        // Leaving is posted to the board's window as WM_BOARD_HIDE rather than carried out inside
        // the click.
        plat::postMessage(board_.id(), WM_BOARD_HIDE, 0, 0);
    }
}

}  // namespace inkboard
