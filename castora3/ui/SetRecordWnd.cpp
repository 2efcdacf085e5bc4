// SetRecordWnd: the recording settings page (see SetRecordWnd.h).
#include "ui/SetRecordWnd.h"

#include <sys/stat.h>

#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "net/ProductInfo.h"
#include "net/Settings.h"
#include "ui/BrowseEdit.h"
#include "ui/SettingsContext.h"
#include "ui/SettingsValues.h"

namespace castora3 {

namespace {

// Shown as they stand without translation, unlike the quality items, which initDialog passes
// through tr8.
const char* const kFrameRateItems[] = {"5", "10", "15", "20"};
const char* const kQualityItems[] = {"低画质", "中等画质", "高清画质", "超清画质"};
// The last index of kQualityItems. A stored quality is clamped to 0..3, so 7 shows as 3 and -1 as
// 0.
constexpr int kQualityMax = 3;
const char* const kWatermarkFilter = "Image|*.jpg;*.png;*.bmp||";

QString tr8(const char* text)
{
    return QString::fromStdWString(glossa::translateFor(text, __FILE__));
}

// An empty path is false without calling stat. Any path stat succeeds on counts, whether file or
// folder.
bool exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

SetRecordWnd::SetRecordWnd(QWidget* parent, const SettingsContext& context)
    : SettingsPage(parent, context, kTemplateId)
{
    addGroup("路径设置", 7, 7, 302, 84);
    addIcon(156, 16, 22);
    addLabel("录制文件存放位置：", 46, 22, 200, 10);
    recordFolder_ = addEdit(1027, 46, 36, 256, 14);
    // Read-only because it is derived from the document folder in initDialog.
    recordFolder_->setReadOnly(true);
    QPushButton* openFolder = addButton("打开录制文件夹(&O)", 1018, 46, 60, 112, 16);
    QPushButton* play = addButton("播放最近一次录制的文件(&P)", 1019, 164, 60, 138, 16);

    addGroup("录制参数", 7, 99, 302, 88);
    addIcon(155, 16, 114);
    addLabel("帧率：", 46, 117, 60, 10);
    frameRate_ = addList(1023, 110, 114, 80, 14);
    addLabel("画面质量：", 46, 139, 60, 10);
    quality_ = addList(1024, 110, 136, 80, 14);
    addLabel("水印：", 46, 161, 60, 10);
    watermark_ = new BrowseEdit(this, *context_.prompts);
    place(watermark_, 1017, 110, 158, 192, 14);
    for (const char* item : kFrameRateItems)
        frameRate_->addItem(QString::fromUtf8(item));

    connect(openFolder, &QPushButton::clicked, this, [this] { onOpenRecordFolder(); });
    connect(play, &QPushButton::clicked, this, [this] { onPlayLastRecording(); });
    connect(frameRate_, &QComboBox::activated, this, [this](int i) { onFrameRateChosen(i); });
    connect(quality_, &QComboBox::activated, this, [this](int i) { onQualityChosen(i); });
    // Connected before initDialog, so loading the stored watermark writes that same value back
    // once.
    connect(watermark_->edit(), &QLineEdit::textChanged, this, [this](const QString& t) { onWatermarkChanged(t); });
    initDialog();
}

void SetRecordWnd::initDialog()
{
    translate();
    for (const char* item : kQualityItems)
        quality_->addItem(tr8(item));
    // Example: a document folder "D:/Docs" shows "D:/Docs/Record".
    recordFolder_->setText(QString::fromStdString(getDocDir() + "/Record"));
    watermark_->enableFileBrowse(kWatermarkFilter);
    watermark_->setText(QString::fromStdString(settings::readText(settings::kWatermark)));
    // The stored rate is turned into a list position by recordFrameRateIndex.
    frameRate_->setCurrentIndex(recordFrameRateIndex(settings::readInt(settings::kRecordFrameRate)));
    quality_->setCurrentIndex(std::clamp(settings::readInt(settings::kRecordQuality), 0, kQualityMax));
}

void SetRecordWnd::onOpenRecordFolder()
{
    const std::string folder = recordFolder_->text().toStdString();
    // The desktop's opener shows nothing for a missing path: say so here.
    if (!exists(folder)) {
        bedrock::logout("record folder %s not opened: it does not exist", folder.c_str());
        return;
    }
    // Without an open function nothing happens.
    if (context_.open)
        context_.open(folder);
}

void SetRecordWnd::onPlayLastRecording()
{
    const std::string last = settings::readText(settings::kLastFile);
    if (last.empty())
        return;  // nothing recorded yet
    // The stored name can outlive the file, so it is checked before it is opened.
    if (!exists(last)) {
        bedrock::logout("last recording %s not opened: it does not exist", last.c_str());
        return;
    }
    if (context_.open)
        context_.open(last);
}

void SetRecordWnd::onFrameRateChosen(int index)
{
    // Stores the rate that recordFrameRateForIndex gives for the position, whereas quality stores
    // the position itself.
    if (index >= 0)
        settings::writeInt(settings::kRecordFrameRate, recordFrameRateForIndex(index));
}

void SetRecordWnd::onQualityChosen(int index)
{
    if (index >= 0)
        settings::writeInt(settings::kRecordQuality, index);
}

void SetRecordWnd::onWatermarkChanged(const QString& text)
{
    // Each keystroke or browsed file is stored at once; an empty field stores "".
    settings::writeText(settings::kWatermark, text.toStdString());
}

}  // namespace castora3
