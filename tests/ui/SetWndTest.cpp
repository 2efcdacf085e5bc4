// The settings window's life: the tree and its pages at opening, every way of
// closing it, the welcome screen usable beside it, a second request while it
// is open, and the program's Exit with the window open.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "SettingsRig.h"
#include "net/Settings.h"
#include "platform/Messages.h"
#include "platform/System.h"
#include "ui/Castora3Dlg.h"
#include "ui/MyButton.h"
#include "ui/SetWnd.h"
#include "ui/WelcomeWnd.h"

namespace {
using namespace castora3;
using namespace settingstest;

// Runs action once condition holds, checking every 10 ms while the loops run.
// The limit only keeps a broken build from hanging: the action then runs
// anyway and the test's own checks fail.
void whenTrue(std::function<bool()> condition, std::function<void()> action)
{
    auto* timer = new QTimer;
    auto checks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (!condition() && ++*checks < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(10);
}

std::vector<SetWnd*> openSettingsWindows()
{
    std::vector<SetWnd*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<SetWnd*>(w); s && s->isVisible())
            found.push_back(s);
    return found;
}

TEST(SetWndTest, OpensOnTheRootWithTheFirstPageAndShowsThePageOfTheChosenItem)
{
    SettingsRig rig;
    auto wnd = std::make_unique<SetWnd>(rig.context);
    EXPECT_EQ(appContext().settingsWnd.load(), wnd->id());
    wnd->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd.get()));

    QTreeWidget* tree = wnd->tree();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(wnd->windowTitle(), "Castora Room");
    EXPECT_EQ(root->text(0), "Castora Room");
    EXPECT_EQ(root->data(0, Qt::UserRole).toInt(), 0);
    const QStringList texts = {"基本设置", "功能设置", "辅助功能", "微课录制", "关于"};
    ASSERT_EQ(root->childCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(root->child(i)->text(0), texts[i]);
        EXPECT_EQ(root->child(i)->data(0, Qt::UserRole).toInt(), i + 1);
    }
    EXPECT_EQ(tree->currentItem(), root);
    EXPECT_EQ(wnd->focusWidget(), tree);
    EXPECT_EQ(wnd->shownPage(), wnd->page(1));

    auto click = [&](QTreeWidgetItem* item) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        settle();
    };
    click(root->child(4));
    EXPECT_EQ(wnd->shownPage(), wnd->page(5));
    EXPECT_FALSE(wnd->page(1)->isVisible());

    // Item data outside the pages shows the nearest one.
    root->child(1)->setData(0, Qt::UserRole, 9);
    click(root->child(1));
    EXPECT_EQ(wnd->shownPage(), wnd->page(5));
    root->child(2)->setData(0, Qt::UserRole, -2);
    click(root->child(2));
    EXPECT_EQ(wnd->shownPage(), wnd->page(1));
    click(root->child(3));
    click(root);
    EXPECT_EQ(wnd->shownPage(), wnd->page(1));

    wnd.reset();
    EXPECT_EQ(appContext().settingsWnd.load(), 0u);
}

TEST(SetWndTest, EveryWayOfClosingEndsTheWindowAndClearsItsHandle)
{
    SettingsRig rig;
    const std::pair<const char*, std::function<void(SetWnd&)>> ways[] = {
        {"Escape", [](SetWnd& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close button", [](SetWnd& w) { QTest::mouseClick(w.findChild<QPushButton*>("1001"), Qt::LeftButton); }},
        {"close box", [](SetWnd& w) { w.close(); }},
        {"WM_CLOSE posted from another thread",
         [](SetWnd&) {
             std::thread([id = appContext().settingsWnd.load()] { plat::postMessage(id, plat::WM_CLOSE, 0, 0); })
                 .join();
         }},
    };
    for (const auto& [way, close] : ways) {
        SetWnd wnd(rig.context);
        whenTrue([&] { return wnd.isActiveWindow(); }, [&, close = close] { close(wnd); });
        EXPECT_EQ(wnd.run(), plat::IDCANCEL) << way;
        EXPECT_EQ(appContext().settingsWnd.load(), 0u) << way;
        EXPECT_FALSE(wnd.isVisible()) << way;
    }
}

TEST(SetWndTest, SecondRequestRaisesTheOpenWindowAndTrayExitEndsWindowThenProgram)
{
    SettingsRig rig;
    // The welcome screen shows when the test says so, and the address watch
    // finds the server's address among the PC's.
    settings::writeInt(settings::kAutoHide, 1);
    rig.bound = plat::getLocalIpAddresses().empty() ? 0 : plat::getLocalIpAddresses().front();
    int runs = 0;
    dialogLinks().runSettingsWindow = [&] {
        ++runs;
        SetWnd wnd(rig.context);
        wnd.run();
    };
    std::size_t windowsSeen = 0;
    bool welcomeUsable = false;
    bool raised = false;
    int result = -1;
    {
        CCastora3Dlg dialog;
        QAction* settingsItem = dialog.trayMenu()->actions().at(1);
        QAction* exitItem = dialog.trayMenu()->actions().at(4);
        auto settingsActive = [] {
            const auto open = openSettingsWindows();
            return open.size() == 1 && open.front()->isActiveWindow();
        };
        QTimer::singleShot(0, settingsItem, &QAction::trigger);
        whenTrue(settingsActive, [&] {
            WelcomeWnd* welcome = dialog.welcomeWindow();
            welcome->show(true);
            welcome->bringToFront();
            whenTrue([welcome] { return welcome->isActiveWindow(); }, [&, welcome] {
                // The welcome screen stays usable beside the open window: its
                // menu button (the first of its buttons) asks for the settings
                // again, and the open window comes forward.
                welcomeUsable = welcome->isActiveWindow();
                QTest::mouseClick(welcome->findChildren<MyButton*>().front(), Qt::LeftButton);
                whenTrue(settingsActive, [&] {
                    raised = settingsActive();
                    settingsItem->trigger();  // the tray's item too: still the one window
                    windowsSeen = openSettingsWindows().size();
                    exitItem->trigger();
                });
            });
        });
        result = dialog.run();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(welcomeUsable);
    EXPECT_TRUE(raised);
    EXPECT_EQ(windowsSeen, 1u);
    EXPECT_TRUE(openSettingsWindows().empty());
    EXPECT_EQ(appContext().settingsWnd.load(), 0u);
    EXPECT_TRUE(rig.log.saw("settings window closed"));
}

}  // namespace
