// SetAboutWnd: the About page (see SetAboutWnd.h).
#include "ui/SetAboutWnd.h"

#include <QLabel>

#include "bedrock/Bedrock.h"
#include "ProgramVersion.h"
#include "ui/CImageStatic.h"
#include "ui/SettingsContext.h"
#include "ui/SettingsValues.h"

namespace castora3 {

namespace {

// (key of the product file, control): the lines shown as the file says them.
struct InfoLine {
    const char* key;
    int id;
};
// Each id is one of the word-wrapped labels made in the constructor, and initDialog fills it with
// the product file's value under key, so a new line needs both an entry here and a label of that
// id.
constexpr InfoLine kInfoLines[] = {{"comment", 1025}, {"copyright", 1033}, {"help", 1034}};

}  // namespace

SetAboutWnd::SetAboutWnd(QWidget* parent, const SettingsContext& context)
    : SettingsPage(parent, context, kTemplateId)
{
    addIcon(128, 14, 12);
    // initDialog finds this label again with findChild and the text "1008", so the id passed here
    // and that lookup must agree.
    QLabel* title = addLabel("", 46, 12, 256, 14, 1008);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    addLabel("", 46, 30, 256, 20, 1025)->setWordWrap(true);
    addLabel("软件版本：", 46, 56, 50, 10);
    addLabel("", 98, 56, 120, 10, 1035);
    addLabel("", 46, 72, 256, 20, 1033)->setWordWrap(true);
    addLabel("", 46, 94, 256, 20, 1034)->setWordWrap(true);
    QLabel* link = addLabel("", 46, 118, 256, 10, 1026);
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label's href is only "#", so the activated link text is ignored and onWebLink takes the
    // address from linkText_.
    connect(link, &QLabel::linkActivated, this, [this] { onWebLink(); });
    // Stays hidden unless initDialog finds the picture file; it is shown together with the
    // picture.
    addLabel("关注我们", 46, 138, 100, 10, 1043)->hide();
    picture_ = new CImageStatic(this);
    place(picture_, 1007, 46, 152, 110, 110);
    initDialog();
}

void SetAboutWnd::initDialog()
{
    translate();
    findChild<QLabel*>("1008")->setText(QString::fromStdString(context_.productTitle()));
    for (const InfoLine& line : kInfoLines)
        findChild<QLabel*>(QString::number(line.id))->setText(QString::fromStdString(context_.productInfo(line.key)));

    QLabel* link = findChild<QLabel*>("1026");
    const std::string web = context_.productInfo("web");
    if (web.empty()) {
        link->hide();
    } else {
        linkText_ = "<a>" + web + "</a>";
        // Shown as a link whose words are the address itself, never markup.
        link->setText("<a href=\"#\">" + QString::fromStdString(web).toHtmlEscaped() + "</a>");
    }

    findChild<QLabel*>("1035")->setText(QString::fromStdString(versionText(CASTORA_PROGRAM_VERSION)));

    const std::string picture = context_.programDir + "/data/wechat_qr.jpg";
    // The heading and the picture appear only when getFileType reports 0 for this path; otherwise
    // both stay hidden.
    if (bedrock::getFileType(picture) == 0) {
        findChild<QLabel*>("1043")->show();
        picture_->setImage(bedrock::str2wstr(picture));
    }
}

void SetAboutWnd::onWebLink()
{
    // stripLinkMarkup undoes the "<a>…</a>" wrapping set in initDialog; nothing is opened when no
    // address remains or no opener is set.
    const std::string address = stripLinkMarkup(linkText_);
    if (!address.empty() && context_.open)
        context_.open(address);
}

}  // namespace castora3
