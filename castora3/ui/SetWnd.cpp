// SetWnd: the settings window (see SetWnd.h).
#include "ui/SetWnd.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTreeWidget>

#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "net/AppContext.h"
#include "ui/DialogUnits.h"
#include "ui/ResourcePictures.h"
#include "ui/SetAboutWnd.h"
#include "ui/SetFunc2Wnd.h"
#include "ui/SetFuncWnd.h"
#include "ui/SetMainWnd.h"
#include "ui/SetRecordWnd.h"
#include "ui/SettingsValues.h"
#include "ui/WindowMessages.h"

namespace castora3 {

namespace {

constexpr int kWidthUnits = 456;
constexpr int kHeightUnits = 330;
constexpr int kPageGap = 16;  // pixels between the tree and the pages

QString tr8(const char* text)
{
    return QString::fromStdWString(glossa::translateFor(text, __FILE__));
}

struct TreeChild {
    const char* text;
    int icon;
};
// In page order: item data n shows page n.
constexpr TreeChild kChildren[] = {
    {"基本设置", 138}, {"功能设置", 139}, {"辅助功能", 143}, {"微课录制", 140}, {"关于", 142},
};
constexpr int kRootIcon = 137;

QIcon treeIcon(int id)
{
    return QIcon(QPixmap::fromImage(loadPngResource(id)));
}

}  // namespace

SetWnd::SetWnd(SettingsContext context)
    : plat::MessageWindow(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                       Qt::WindowCloseButtonHint),
      context_(std::move(context))
{
    setFixedSize(dluX(kWidthUnits), dluY(kHeightUnits));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("1000");
    tree_->setGeometry(dluRect(7, 7, 109, 295));
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    tree_->setRootIsDecorated(true);
    tree_->setDragDropMode(QAbstractItemView::NoDragDrop);
    close_ = new QPushButton(QString::fromUtf8("关闭"), this);
    close_->setObjectName("1001");
    close_->setGeometry(dluRect(kWidthUnits - 7 - 60, kHeightUnits - 7 - 16, 60, 16));
    close_->setAutoDefault(false);

    connect(close_, &QPushButton::clicked, this, [this] { endDialog(plat::IDCANCEL); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { endDialog(plat::IDCANCEL); });
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { onSelChanged(item); });
    initDialog();
}

SetWnd::~SetWnd()
{
    // The pages go from the last to the first, before the window itself.
    while (!pages_.empty())
        pages_.pop_back();
    plat::WindowId self = id();
    appContext().settingsWnd.compare_exchange_strong(self, 0);
}

void SetWnd::initDialog()
{
    // This window's own texts first: translating it later would reach into
    // the pages, whose texts (the product's among them) belong to them.
    glossa::setDialogLanguage(this, kTemplateId);
    addTreeItems();
    createPages();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    appContext().settingsWnd = id();
    // Focus on the tree with its root selected, which shows the first page.
    tree_->setFocus();
    tree_->setCurrentItem(tree_->topLevelItem(0));
}

void SetWnd::addTreeItems()
{
    const QString title = QString::fromStdString(context_.productTitle());
    setWindowTitle(title);
    auto* root = new QTreeWidgetItem(tree_, QStringList{title});
    root->setIcon(0, treeIcon(kRootIcon));
    root->setData(0, Qt::UserRole, 0);
    int data = 1;
    for (const TreeChild& child : kChildren) {
        auto* item = new QTreeWidgetItem(root, QStringList{tr8(child.text)});
        item->setIcon(0, treeIcon(child.icon));
        item->setData(0, Qt::UserRole, data++);
    }
    root->setExpanded(true);
}

void SetWnd::createPages()
{
    const QRect treeRect = tree_->geometry();
    const int right = treeRect.x() + treeRect.width();
    const QRect area(right + kPageGap, treeRect.y(), width() - right - treeRect.x() - kPageGap, treeRect.height());
    pages_.push_back(std::make_unique<SetMainWnd>(this, context_));
    pages_.push_back(std::make_unique<SetFuncWnd>(this, context_));
    pages_.push_back(std::make_unique<SetFunc2Wnd>(this, context_));
    pages_.push_back(std::make_unique<SetRecordWnd>(this, context_));
    pages_.push_back(std::make_unique<SetAboutWnd>(this, context_));
    for (const auto& page : pages_) {
        page->setGeometry(area);
        page->hide();  // a page shows only once its tree item is selected
    }
}

QWidget* SetWnd::page(int position) const
{
    if (position < 1 || position > pageCount())
        return nullptr;
    return pages_[static_cast<std::size_t>(position - 1)].get();
}

QWidget* SetWnd::shownPage() const
{
    for (const auto& page : pages_) {
        if (page->isVisibleTo(const_cast<SetWnd*>(this)))
            return page.get();
    }
    return nullptr;
}

void SetWnd::onSelChanged(QTreeWidgetItem* item)
{
    if (!item || pages_.empty())
        return;
    const int shown = pagePosition(item->data(0, Qt::UserRole).toLongLong(), pageCount());
    for (int i = 1; i <= pageCount(); ++i)
        page(i)->setVisible(i == shown);
}

void SetWnd::bringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void SetWnd::showEvent(QShowEvent* event)
{
    plat::MessageWindow::showEvent(event);
    activateWindow();
}

std::intptr_t SetWnd::onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == WM_SHOW_SETTINGS) {
        bringToFront();
        return 0;
    }
    return plat::MessageWindow::onMessage(msg, wParam, lParam);
}

int SetWnd::run()
{
    bedrock::logout("settings window opened");
    // Its owner is the hidden main dialog, which takes no input anyway; so
    // the window blocks nothing the teacher sees: the tray menu, the welcome
    // screen and the overlays stay usable beside it.
    const int result = runModal(true, Qt::NonModal);
    plat::WindowId self = id();
    appContext().settingsWnd.compare_exchange_strong(self, 0);
    bedrock::logout("settings window closed");
    return result;
}

void SetWnd::runStandard()
{
    SetWnd window(SettingsContext::standard());
    window.run();
}

}  // namespace castora3
