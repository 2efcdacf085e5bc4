// SetMainWnd: the basic settings page (see SetMainWnd.h).
#include "ui/SetMainWnd.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "net/AppContext.h"
#include "net/Settings.h"
#include "platform/Messages.h"
#include "platform/System.h"
#include "ui/CQRStatic.h"
#include "ui/ConnectionText.h"
#include "ui/DialogLinks.h"
#include "ui/DialogUnits.h"
#include "ui/SettingsContext.h"
#include "ui/UserPrompts.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

// Blue marks an identified phone in refreshStatus and colours the QR hint; red marks a status line
// with no identified phone.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

QString tr8(const char* text)
{
    return QString::fromStdWString(glossa::translateFor(text, __FILE__));
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// Gives 0 when the main dialog's links have no boundAddress. fillAddresses then selects nothing
// unless a listed address equals 0.
std::uint32_t boundAddress()
{
    return dialogLinks().boundAddress ? dialogLinks().boundAddress() : 0u;
}

}  // namespace

SetMainWnd::SetMainWnd(QWidget* parent, const SettingsContext& context)
    : SettingsPage(parent, context, kTemplateId)
{
    // All positions are dialog units; place converts them to pixels. The numeric ids become object
    // names, so initDialog can find label 1008 by name.
    addGroup("连接设置", 7, 7, 302, 93);
    addIcon(145, 16, 22);
    addLabel("设备名称：", 46, 25, 60, 10);
    addLabel("绑定IP：", 46, 47, 60, 10);
    addLabel("连接状态：", 46, 69, 60, 10);
    name_ = addEdit(1002, 108, 22, 124, 14);
    QPushButton* computerName = addButton("机器名", 1003, 236, 22, 66, 14);
    addresses_ = addList(1004, 108, 44, 124, 14);
    status_ = addLabel("等待连接", 108, 69, 124, 10, 1005);
    disconnect_ = addButton("断开连接", 1006, 236, 66, 66, 14);

    addGroup("扫描二维码连接", 7, 109, 302, 181);
    addIcon(128, 196, 130);
    qr_ = new CQRStatic(this);
    place(qr_, 1007, 14, 127, 169, 154);
    // Left empty here: initDialog fills it with the product title, looked up by its object name
    // "1008".
    addLabel("", 196, 156, 106, 12, 1008);
    QLabel* hint = addLabel("用客户端扫描左侧二维码，进行连接", 196, 174, 106, 40, 1011);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(hint, kBlue);

    // Lets eventFilter see the field's FocusOut, which refills an emptied name.
    name_->installEventFilter(this);
    // Connected before initDialog, so the stored name that initDialog sets also passes through
    // onNameChanged. The same holds for every later setText on this field.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { onNameChanged(t); });
    connect(computerName, &QPushButton::clicked, this, [this] { onComputerName(); });
    // activated fires only on the user's choice, never on setCurrentIndex. So filling the list in
    // fillAddresses writes no bind setting.
    connect(addresses_, &QComboBox::activated, this, [this](int index) { onBindIpChanged(index); });
    connect(disconnect_, &QPushButton::clicked, this, [this] { onDisconnect(); });
    initDialog();
}

void SetMainWnd::initDialog()
{
    translate();
    // The title is set after translate, so it shows exactly as productTitle gives it.
    findChild<QLabel*>("1008")->setText(QString::fromStdString(context_.productTitle()));
    name_->setText(QString::fromStdWString(appContext().srvName()));
    // Read once and used for both the list's selection and the QR text, so both show the same
    // address.
    const std::uint32_t bound = boundAddress();
    fillAddresses(bound);
    qr_->setText(connectionText(bound).c_str());
    refreshStatus();
    // Parented to the page, so it is deleted with it. The status is polled every kStatusPeriodMs
    // (1500 ms), so a phone's arrival shows within that time.
    statusTimer_ = new QTimer(this);
    connect(statusTimer_, &QTimer::timeout, this, [this] { refreshStatus(); });
    statusTimer_->start(kStatusPeriodMs);
}

void SetMainWnd::fillAddresses(std::uint32_t bound)
{
    // With no localAddresses function the list stays empty and nothing is selected.
    const std::vector<std::uint32_t> local = context_.localAddresses ? context_.localAddresses()
                                                                      : std::vector<std::uint32_t>{};
    int selected = -1;
    for (std::uint32_t address : local) {
        // selected takes the count before addItem, which is the index of the item about to be
        // added. Only the first match counts. Example: local {A, B, C} with bound B gives 1 at B,
        // so index 1.
        if (address == bound && selected < 0)
            selected = addresses_->count();
        // The raw address is kept as item data, which onBindIpChanged reads back with toUInt.
        addresses_->addItem(QString::fromStdString(bedrock::ip2string(address)), QVariant::fromValue(address));
    }
    // -1 when the bound address is not in the list (for example 0), so the box shows no address.
    addresses_->setCurrentIndex(selected);
}

void SetMainWnd::refreshStatus()
{
    // If the links are missing, phones stays empty: the page shows "waiting", the button is
    // disabled and the status turns red.
    std::vector<std::uint32_t> phones;
    if (dialogLinks().getClientIps)
        phones = dialogLinks().getClientIps();
    const bool identified = dialogLinks().hasIdentifiedClient && dialogLinks().hasIdentifiedClient();
    // Only the first phone's address is shown, however many are connected.
    if (!phones.empty())
        status_->setText(QString::fromStdString(bedrock::ip2string(phones.front())) + " " + tr8("已连接"));
    else
        status_->setText(tr8("等待连接"));
    disconnect_->setEnabled(!phones.empty());
    // The colour follows identification, not connection: a connected but unidentified phone shows
    // in red.
    setTextColor(status_, identified ? kBlue : kRed);
}

void SetMainWnd::useServerName(const std::string& name)
{
    // Sets both the running program's name and the stored setting for later starts.
    appContext().setSrvName(bedrock::str2wstr(name));
    settings::writeText(settings::kSrvName, name);
}

void SetMainWnd::onNameChanged(const QString& text)
{
    // An emptied field leaves the phones with the computer name meanwhile;
    // the field itself keeps what the user typed.
    useServerName(text.isEmpty() ? plat::computerName() : text.toStdString());
}

void SetMainWnd::onNameKillFocus()
{
    if (!name_->text().isEmpty())
        return;
    const std::string name = plat::computerName();
    useServerName(name);
    // This setText fires textChanged, so onNameChanged stores the same name once more.
    name_->setText(QString::fromStdString(name));
}

void SetMainWnd::onComputerName()
{
    const std::string name = plat::computerName();
    useServerName(name);
    name_->setText(QString::fromStdString(name));
}

bool SetMainWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == name_ && event->type() == QEvent::FocusOut)
        onNameKillFocus();
    // Only watched for FocusOut; the event still goes to the base filter, so focus moves on as
    // usual.
    return SettingsPage::eventFilter(watched, event);
}

void SetMainWnd::onBindIpChanged(int index)
{
    // -1 means no item; nothing is stored.
    if (index < 0)
        return;
    const std::uint32_t chosen = addresses_->itemData(index).toUInt();
    const std::uint32_t bound = boundAddress();
    const std::string chosenText = bedrock::ip2string(chosen);
    if (chosen == bound) {
        // Back to the address in use after a change answered No: the next
        // start binds what the list shows again. Unchanged, nothing is written.
        if (settings::readText(settings::kBindIp, chosenText) != chosenText)
            settings::writeText(settings::kBindIp, chosenText);
        return;
    }
    // Written before the question, so answering No still keeps the choice for the next start.
    settings::writeText(settings::kBindIp, chosenText);
    const QString caption = QString::fromStdString(context_.productTitle());
    if (!context_.prompts->askYesNo(this, tr8("需要重启软件才能生效"), caption))
        return;  // the new address applies from the next start
    // The program quits only once startWardenRun reports that the restart began.
    if (!dialogLinks().startWardenRun || !dialogLinks().startWardenRun()) {
        // Ending now would leave the teacher without the program at all.
        bedrock::logout("restart for address %s not possible: Warden -run did not start; still serving on %s",
                        chosenText.c_str(), bedrock::ip2string(bound).c_str());
        return;
    }
    // Posted, not sent: the main window handles WM_QUIT_APP after this handler returns.
    plat::postMessage(appContext().mainWnd.load(), WM_QUIT_APP, 0, 0);
}

void SetMainWnd::onDisconnect()
{
    if (dialogLinks().disconnectAll)
        dialogLinks().disconnectAll();
    // Refreshed at once instead of waiting up to 1.5 s for the timer.
    refreshStatus();
}

}  // namespace castora3
