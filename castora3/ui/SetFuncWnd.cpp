// SetFuncWnd: the function settings page (see SetFuncWnd.h).
#include "ui/SetFuncWnd.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "net/AppContext.h"
#include "net/ProductInfo.h"
#include "net/Settings.h"
#include "platform/Autostart.h"
#include "ui/BrowseEdit.h"
#include "ui/SettingsContext.h"
#include "ui/SettingsValues.h"

namespace castora3 {

namespace {

// Offered brush sizes; the box is editable, so any typed text also reaches the setting through
// brushSizeFromText.
const char* const kBrushItems[] = {"5", "8", "10", "12", "16", "24"};
// Entries are tied to stored rates only through frameRateIndex and frameRateForIndex, so their
// order must follow those functions.
const char* const kFrameRateItems[] = {"5", "10", "15", "20", "MAX"};
const char* const kQualityItems[] = {"普通", "高清", "超清"};
// Last index of kQualityItems; a stored quality is clamped to 0..kQualityMax before it is shown.
constexpr int kQualityMax = 2;

// Translates with this source file as glossa's context; only the quality names go through it,
// while the digits and MAX are added as they are.
QString tr8(const char* text)
{
    return QString::fromStdWString(glossa::translateFor(text, __FILE__));
}

// True only when stat succeeds and the path is a directory (stat follows links); a missing path, a
// plain file or an unreadable path gives false.
bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SetFuncWnd::SetFuncWnd(QWidget* parent, const SettingsContext& context)
    : SettingsPage(parent, context, kTemplateId)
{
    addGroup("参数设置", 7, 7, 302, 84);
    addIcon(160, 16, 22);
    addLabel("画笔粗细：", 46, 25, 66, 10);
    addLabel("同屏帧率：", 46, 47, 66, 10);
    addLabel("同屏质量：", 46, 69, 66, 10);
    brush_ = addList(1013, 116, 22, 80, 14);
    frameRate_ = addList(1014, 116, 44, 80, 14);
    quality_ = addList(1023, 116, 66, 80, 14);
    // NoInsert keeps typed sizes out of the list; they are only written to the setting.
    brush_->setEditable(true);
    brush_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : kBrushItems)
        brush_->addItem(QString::fromUtf8(item));
    for (const char* item : kFrameRateItems)
        frameRate_->addItem(QString::fromUtf8(item));

    addGroup("文档路径设置", 7, 99, 302, 44);
    addIcon(148, 16, 112);
    addLabel("文档路径：", 46, 117, 50, 10);
    docDir_ = new BrowseEdit(this, *context_.prompts);
    place(docDir_, 1016, 98, 114, 160, 14);
    QPushButton* open = addButton("打开", 1018, 262, 114, 40, 14);

    addGroup("启动", 7, 151, 302, 60);
    addIcon(149, 16, 166);
    autoRun_ = addCheck("开机自启动", 1020, 46, 168, 200, 12);
    autoHide_ = addCheck("启动后隐藏窗口", 1021, 46, 186, 200, 12);
    QPushButton* restore = addButton("恢复默认(&D)", 1022, 232, 274, 77, 16);

    // Lists, the brush field and the boxes report only what the user does;
    // the folder field reports every change, also the one that fills it.
    connect(brush_, &QComboBox::activated, this, [this](int i) { onBrushChosen(i); });
    connect(brush_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { onBrushEdited(t); });
    connect(frameRate_, &QComboBox::activated, this, [this](int i) { onFrameRateChosen(i); });
    connect(quality_, &QComboBox::activated, this, [this](int i) { onQualityChosen(i); });
    connect(docDir_->edit(), &QLineEdit::textChanged, this, [this](const QString& t) { onDocDirChanged(t); });
    connect(open, &QPushButton::clicked, this, [this] { onOpenDocDir(); });
    connect(autoRun_, &QCheckBox::clicked, this, [this](bool on) { onAutoRunClicked(on); });
    connect(autoHide_, &QCheckBox::clicked, this, [this](bool on) { onAutoHideClicked(on); });
    connect(restore, &QPushButton::clicked, this, [this] { onRestoreDefaults(); });
    initDialog();
}

void SetFuncWnd::initDialog()
{
    translate();
    docDir_->enableFolderBrowse();
    // setText fires textChanged, so opening the page writes getDocDir() back to the document
    // folder setting.
    docDir_->setText(QString::fromStdString(getDocDir()));
    // The stored size, read with kBrushSizePageDefault as readInt's default, is clamped before it
    // is shown.
    const int brush = clampBrushSize(settings::readInt(settings::kBrushSize, settings::kBrushSizePageDefault));
    brush_->setEditText(QString::number(brush));
    frameRate_->setCurrentIndex(frameRateIndex(settings::readInt(settings::kFrameRate)));
    // The quality names are added here, after translate, each one translated; the list is empty
    // until then.
    for (const char* item : kQualityItems)
        quality_->addItem(tr8(item));
    // For example, a stored 5 shows 超清 and a stored -1 shows 普通.
    quality_->setCurrentIndex(std::clamp(settings::readInt(settings::kQuality), 0, kQualityMax));
    autoRun_->setChecked(settings::readInt(settings::kAutoRun) != 0);
    autoHide_->setChecked(settings::readInt(settings::kAutoHide) != 0);
}

void SetFuncWnd::onBrushChosen(int index)
{
    // The chosen entry's text is parsed the same way as typed text, so the list and the field
    // store sizes alike.
    if (index >= 0)
        settings::writeInt(settings::kBrushSize, brushSizeFromText(brush_->itemText(index).toStdString()));
}

void SetFuncWnd::onBrushEdited(const QString& text)
{
    // Runs on each keystroke but not on setEditText, so only the user's typing writes here.
    settings::writeInt(settings::kBrushSize, brushSizeFromText(text.toStdString()));
}

void SetFuncWnd::onFrameRateChosen(int index)
{
    if (index >= 0)
        settings::writeInt(settings::kFrameRate, frameRateForIndex(index));
}

void SetFuncWnd::onQualityChosen(int index)
{
    if (index >= 0)
        settings::writeInt(settings::kQuality, index);
}

void SetFuncWnd::onDocDirChanged(const QString& text)
{
    settings::writeText(settings::kDocDir, text.toStdString());
}

void SetFuncWnd::onOpenDocDir()
{
    // The field's current text is used, not the stored setting.
    const std::string folder = docDir_->text().toStdString();
    // The desktop's opener shows nothing for a missing folder: say so here.
    if (!isFolder(folder)) {
        bedrock::logout("document folder %s not opened: no such folder", folder.c_str());
        return;
    }
    if (context_.open)
        context_.open(folder);
}

// Builds the autostart entry for Warden in the program folder with -start and returns whether
// writeAutostart stored it. The entry is keyed by kAutostartName, the same name that
// removeAutostartEntry deletes.
bool SetFuncWnd::addAutostart()
{
    plat::AutostartEntry entry;
    entry.name = kAutostartName;
    entry.title = context_.productTitle();
    if (entry.title.empty())
        entry.title = kAutostartName;  // the session lists entries by their title
    entry.program = context_.programDir + "/Warden";
    entry.args = {"-start"};
    return plat::writeAutostart(entry);
}

void SetFuncWnd::removeAutostartEntry()
{
    plat::removeAutostart(kAutostartName);
}

void SetFuncWnd::onAutoRunClicked(bool ticked)
{
    // Unticking removes the entry and writes 0, whatever the removal does.
    if (!ticked) {
        removeAutostartEntry();
        settings::writeInt(settings::kAutoRun, 0);
        return;
    }
    // AUTO_RUN mirrors the entry: it says 1 only once the entry is in place.
    // A failed write is logged by the writer; the box stays ticked.
    if (addAutostart())
        settings::writeInt(settings::kAutoRun, 1);
}

void SetFuncWnd::onAutoHideClicked(bool ticked)
{
    settings::writeInt(settings::kAutoHide, ticked ? 1 : 0);
}

void SetFuncWnd::onRestoreDefaults()
{
    settings::writeInt(settings::kAutoHide, 0);
    // setChecked emits no clicked, so each box's setting is written here and the autostart entry
    // is removed directly rather than through the click handlers.
    autoHide_->setChecked(false);
    settings::writeInt(settings::kAutoRun, 0);
    autoRun_->setChecked(false);
    removeAutostartEntry();
    // The folder is not written here: setText fires textChanged, and onDocDirChanged stores it.
    docDir_->setText(QString::fromStdString(defaultDocDir(appContext().productTag)));
    // setEditText and setCurrentIndex emit neither textEdited nor activated, so both values are
    // written explicitly.
    brush_->setEditText(QString::number(settings::kBrushSizePageDefault));
    settings::writeInt(settings::kBrushSize, settings::kBrushSizePageDefault);
    frameRate_->setCurrentIndex(0);
    settings::writeInt(settings::kFrameRate, frameRateForIndex(0));
}

}  // namespace castora3
