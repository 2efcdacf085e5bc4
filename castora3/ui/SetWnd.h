// SetWnd: the program's settings window, a tree of pages on the left and the
// chosen page on the right. Every page stores each change at once, so the
// window has no OK button; it is only closed (its button, the close box,
// Escape, or a WM_CLOSE posted by the main dialog or by a phone identifying).
// All five pages are built anew at each opening and so show the current
// settings. While it is open its id is in appContext().settingsWnd.
#pragma once

#include <memory>
#include <vector>

#include "platform/MessageWindow.h"
#include "ui/SettingsContext.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace castora3 {

class SetWnd : public plat::MessageWindow {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 132;

    explicit SetWnd(SettingsContext context);
    ~SetWnd() override;

    // Shows the window and returns when it is closed (IDCANCEL); clears
    // appContext().settingsWnd on the way out.
    int run();

    // The settings window of the running program, from the main dialog.
    static void runStandard();

    QTreeWidget* tree() const { return tree_; }
    QWidget* page(int position) const;  // 1-based, null outside 1..pageCount
    int pageCount() const { return static_cast<int>(pages_.size()); }
    QWidget* shownPage() const;

protected:
    // WM_SHOW_SETTINGS: a second request for the window brings this one forward.
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Opened at the teacher's request (tray, welcome screen, a second start):
    // it takes the keyboard at once.
    void showEvent(QShowEvent* event) override;

private:
    void initDialog();
    void addTreeItems();
    void createPages();
    void onSelChanged(QTreeWidgetItem* item);
    void bringToFront();

    SettingsContext context_;
    QTreeWidget* tree_ = nullptr;
    QPushButton* close_ = nullptr;
    std::vector<std::unique_ptr<QWidget>> pages_;  // in creation order
};

}  // namespace castora3
