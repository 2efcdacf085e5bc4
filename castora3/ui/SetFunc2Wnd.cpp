// SetFunc2Wnd: the auxiliary settings page (see SetFunc2Wnd.h).
#include "ui/SetFunc2Wnd.h"

#include <algorithm>
#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "glossa/Glossa.h"
#include "net/AppContext.h"
#include "net/Settings.h"
#include "platform/Drawing.h"
#include "ui/BrowseEdit.h"
#include "ui/ColorButton.h"
#include "ui/PainterApi.h"
#include "ui/SettingsContext.h"

namespace castora3 {

namespace {

// In the order of SET/CURSOR: 0..7 the theme files, 8 the custom file, 9 the
// system's own cursors.
const char* const kThemes[SetFunc2Wnd::kThemeCount] = {
    "放大图标", "旋转椎体", "心动时刻", "舞动蝴蝶", "电子钢笔", "魔法教鞭", "性别标志", "愤怒鲨鱼", "自定义", "普通光标",
};
// Filter text handed to the custom-cursor field's file browser, limiting the choice to .ani and
// .cur files.
const char* const kCursorFilter = "CURSOR|*.ani;*.cur||";

// Looks the text up in glossa with this source file as its context, so the theme names are
// translated as this page's strings.
QString tr8(const char* text)
{
    return QString::fromStdWString(glossa::translateFor(text, __FILE__));
}

// The settings keep colours red in the low byte.
std::uint32_t colorRefOf(const QColor& color)
{
    // Alpha is dropped. For example, red 255, green 128 and blue 0 give 0xFF | 0x8000 = 0x80FF.
    return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
           static_cast<std::uint32_t>(color.blue()) << 16;
}

}  // namespace

// Signals are connected before initDialog fills the controls. setChecked and setCurrentIndex emit
// no clicked or activated, but the cursor path's setText does emit textChanged, so opening the
// page writes the stored path back unchanged.
SetFunc2Wnd::SetFunc2Wnd(QWidget* parent, const SettingsContext& context)
    : SettingsPage(parent, context, kTemplateId)
{
    addGroup("魔法鼠标", 7, 7, 302, 84);
    addIcon(152, 16, 22);
    showCursor_ = addCheck("连接后自动启用魔法鼠标", 1020, 46, 22, 250, 12);
    addLabel("光标设置：", 46, 47, 60, 10);
    themes_ = addList(1023, 110, 44, 100, 14);
    addLabel("自定义鼠标：", 46, 69, 60, 10);
    cursorPath_ = new BrowseEdit(this, *context_.prompts);
    place(cursorPath_, 1016, 110, 66, 192, 14);

    addGroup("画板", 7, 99, 302, 62);
    addIcon(170, 16, 114);
    simplePhoto_ = addCheck("使用简单画板", 1037, 46, 114, 200, 12);
    addLabel("画板背景色", 46, 139, 60, 10);
    boardColor_ = new ColorButton(this, *context_.prompts);
    place(boardColor_, 1042, 110, 136, 60, 14);

    connect(showCursor_, &QCheckBox::clicked, this, [this](bool on) { onShowCursorClicked(on); });
    connect(themes_, &QComboBox::activated, this, [this](int i) { onThemeChosen(i); });
    connect(cursorPath_->edit(), &QLineEdit::textChanged, this, [this](const QString& t) { onCursorPathChanged(t); });
    connect(simplePhoto_, &QCheckBox::clicked, this, [this](bool on) { onSimplePhotoClicked(on); });
    boardColor_->onChosen = [this](const QColor& c) { onColorChosen(c); };
    initDialog();
}

void SetFunc2Wnd::initDialog()
{
    translate();
    for (const char* theme : kThemes)
        themes_->addItem(tr8(theme));
    // A stored theme outside 0..9 is clamped, so 12 shows 普通光标 and -1 shows the first theme.
    themes_->setCurrentIndex(std::clamp(settings::readInt(settings::kCursor), 0, kThemeCount - 1));
    cursorPath_->enableFileBrowse(kCursorFilter);
    cursorPath_->setText(QString::fromStdString(settings::readText(settings::kCursorPath)));
    showCursor_->setChecked(settings::readInt(settings::kShowCursor) != 0);
    simplePhoto_->setChecked(settings::readInt(settings::kSimplePhoto) != 0);
    // The stored int is read back as the low-byte-red value that colorRefOf writes.
    boardColor_->setColor(plat::colorFromColorRef(static_cast<std::uint32_t>(settings::readInt(settings::kPainterBk))));
}

void SetFunc2Wnd::onShowCursorClicked(bool ticked)
{
    settings::writeInt(settings::kShowCursor, ticked ? 1 : 0);
}

void SetFunc2Wnd::onThemeChosen(int index)
{
    // A negative index names no entry; nothing is written or applied then.
    if (index < 0)
        return;
    settings::writeInt(settings::kCursor, index);
    // The theme is stored first, then put in place at once when the context offers a cursor
    // setter.
    if (context_.setSystemCursor)
        context_.setSystemCursor(index);
}

void SetFunc2Wnd::onCursorPathChanged(const QString& text)
{
    // Written on every change of the field, typed or browsed, with no check that the file exists.
    settings::writeText(settings::kCursorPath, text.toStdString());
}

void SetFunc2Wnd::onSimplePhotoClicked(bool ticked)
{
    settings::writeInt(settings::kSimplePhoto, ticked ? 1 : 0);
    // Besides the setting, the running program's ui state is updated so the change applies without
    // rereading the settings.
    appContext().uiState.simplePhoto = ticked;
}

void SetFunc2Wnd::onColorChosen(const QColor& color)
{
    const std::uint32_t colorRef = colorRefOf(color);
    // Applied to the painter now, then stored in the same low-byte-red form that initDialog reads
    // back.
    PainterApi::instance().setPainterBackground(colorRef);
    settings::writeInt(settings::kPainterBk, static_cast<int>(colorRef));
}

}  // namespace castora3
