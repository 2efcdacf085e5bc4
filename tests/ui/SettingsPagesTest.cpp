// The settings pages driven as the teacher drives them, on a real display,
// with the profile read back after each step: what opening stores and what it
// must not, the lists both ways, start at login, restoring the defaults, the
// address choice with its restart, the connection line, and the About page.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "SettingsRig.h"
#include "fixture/PainterFixtureControl.h"
#include "net/Settings.h"
#include "platform/Messages.h"
#include "platform/System.h"
#include "ui/BrowseEdit.h"
#include "ui/CImageStatic.h"
#include "ui/CQRStatic.h"
#include "ui/ColorButton.h"
#include "ui/PainterApi.h"
#include "ui/SetWnd.h"
#include "ui/WindowMessages.h"

namespace {
using namespace castora3;
using namespace settingstest;

// Page positions under the tree's first top-level item, counted from 1; open() subtracts one to
// get the child row, so kBasic is row 0 and kAbout row 4.
constexpr int kBasic = 1;
constexpr int kFunction = 2;
constexpr int kAuxiliary = 3;
constexpr int kRecording = 4;
constexpr int kAbout = 5;

// Finds a page control by its object name, which is the id written in decimal, so
// control<QComboBox>(page, 1014) looks up the child named "1014". A missing control is recorded as
// a non-fatal failure and null is returned to the caller.
template <typename T>
T* control(QWidget* page, int id)
{
    T* found = page->findChild<T*>(QString::number(id));
    if (!found)
        ADD_FAILURE() << "no control " << id;
    return found;
}

// Gives the 32-bit network-order form that rig.addresses, rig.bound and rig.phones hold, so the
// tests can write addresses as dotted text.
std::uint32_t ip(const char* text)
{
    return inet_addr(text);
}

// Reads the key as the profile file holds it, so an unwritten key gives nullopt. The tests use
// settings::readInt and readText instead where only the resulting value matters.
std::optional<std::string> stored(const settings::IntKey& key)
{
    return SettingsRig::stored(key.section, key.key);
}
std::optional<std::string> stored(const settings::TextKey& key)
{
    return SettingsRig::stored(key.section, key.key);
}

// The settings window as the user has it: shown, active, one page chosen.
class SettingsPagesTest : public ::testing::Test {
protected:
    // Builds a new SetWnd on every call, destroying the old one first, so the page reads the
    // profile exactly as the test just wrote it. The page is chosen by a mouse click at the tree
    // item's centre, as a user would, and settle() lets the switch finish before shownPage is
    // checked.
    QWidget* open(int position)
    {
        wnd.reset();
        wnd = std::make_unique<SetWnd>(rig.context);
        wnd->show();
        wnd->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(wnd.get()));
        QTreeWidget* tree = wnd->tree();
        QTreeWidgetItem* item = tree->topLevelItem(0)->child(position - 1);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        settle();
        EXPECT_EQ(wnd->shownPage(), wnd->page(position));
        return wnd->page(position);
    }
    // Destroys the window so that the next open() builds it again from the profile.
    void close() { wnd.reset(); }

    // Clears the field with select-all and Backspace, then types key by key. Each key is a
    // separate edit, so anything reacting to edits runs once per key; the tests check only the
    // state after the last key.
    void typeInto(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // Declared before wnd, so it is destroyed after it: the window, built from rig.context, goes
    // before the rig restores the environment and removes its folders.
    SettingsRig rig;
    std::unique_ptr<SetWnd> wnd;
};

TEST_F(SettingsPagesTest, OpeningStoresWhatTheEditBoxesShowAndNothingElse)
{
    // Only the server name and the document folder are written on opening: the name the rig set
    // and the default folder under the throw-away home. No autostart file is made and no cursor is
    // applied.
    open(kBasic);
    EXPECT_EQ(stored(settings::kSrvName), "room-12");
    EXPECT_EQ(stored(settings::kDocDir), rig.defaultDocDir());
    // The lists, the brush field and the boxes only report the user's actions.
    for (const settings::IntKey& key :
         {settings::kBrushSize, settings::kFrameRate, settings::kQuality, settings::kCursor, settings::kAutoRun,
          settings::kAutoHide, settings::kShowCursor, settings::kSimplePhoto, settings::kPainterBk,
          settings::kRecordFrameRate, settings::kRecordQuality})
        EXPECT_EQ(stored(key), std::nullopt) << key.key;
    EXPECT_EQ(stored(settings::kBindIp), std::nullopt);
    EXPECT_EQ(stored(settings::kWatermark), std::nullopt);  // shown empty: no change to report
    EXPECT_EQ(stored(settings::kCursorPath), std::nullopt);
    EXPECT_FALSE(fs::exists(rig.autostartFile()));
    EXPECT_TRUE(rig.cursors.empty());
}

TEST_F(SettingsPagesTest, LiveStreamListsShowTheStoredValueAndStoreTheChoice)
{
    const struct {
        int frameRate;
        const char* shown;
        int quality;
        int qualityIndex;
    } cases[] = {{40, "MAX", 0, 0}, {7, "5", 2, 2}, {23, "20", 5, 2}, {12, "10", -1, 0}};
    for (const auto& c : cases) {
        settings::writeInt(settings::kFrameRate, c.frameRate);
        settings::writeInt(settings::kQuality, c.quality);
        QWidget* page = open(kFunction);
        EXPECT_EQ(control<QComboBox>(page, 1014)->currentText(), c.shown) << c.frameRate;
        EXPECT_EQ(control<QComboBox>(page, 1023)->currentIndex(), c.qualityIndex) << c.quality;
        close();
    }

    QWidget* page = open(kFunction);
    // Pairs of list index and the rate stored for it; index 4 stores 40, the rate that showed as
    // "MAX" above.
    const std::pair<int, int> choices[] = {{4, 40}, {2, 15}, {0, 5}, {3, 20}};
    for (const auto& [index, rate] : choices) {
        chooseItem(control<QComboBox>(page, 1014), index);
        EXPECT_EQ(settings::readInt(settings::kFrameRate), rate) << index;
    }
    chooseItem(control<QComboBox>(page, 1023), 1);
    EXPECT_EQ(settings::readInt(settings::kQuality), 1);
}

TEST_F(SettingsPagesTest, BrushFieldStoresTheTypedWidthClamped)
{
    // Stored widths come back clamped to 1..64 in the field: 100 shows "64" and 0 shows "1".
    const std::pair<int, const char*> shown[] = {{100, "64"}, {0, "1"}, {24, "24"}};
    for (const auto& [size, text] : shown) {
        settings::writeInt(settings::kBrushSize, size);
        EXPECT_EQ(control<QComboBox>(open(kFunction), 1013)->currentText(), text) << size;
        close();
    }

    QComboBox* brush = control<QComboBox>(open(kFunction), 1013);
    // Typed text and the width it stores: "12px" keeps its digits as 12; "abc", "0" and "-5" give
    // 1; "100" and the over-long "99999999999" give 64.
    const std::pair<const char*, int> typed[] = {
        {"100", 64}, {"abc", 1}, {"0", 1}, {"-5", 1}, {"99999999999", 64}, {"12px", 12}, {"16", 16},
    };
    for (const auto& [text, size] : typed) {
        typeInto(brush->lineEdit(), text);
        EXPECT_EQ(settings::readInt(settings::kBrushSize), size) << text;
    }
    chooseItem(brush, 5);  // "24"
    EXPECT_EQ(settings::readInt(settings::kBrushSize), 24);
}

TEST_F(SettingsPagesTest, RecordingListsShowTheStoredValueAndStoreTheChoice)
{
    const struct {
        int frameRate;
        const char* shown;
        int quality;
        int qualityIndex;
    } cases[] = {{12, "10", 9, 3}, {0, "5", -2, 0}, {30, "20", 1, 1}};
    for (const auto& c : cases) {
        settings::writeInt(settings::kRecordFrameRate, c.frameRate);
        settings::writeInt(settings::kRecordQuality, c.quality);
        QWidget* page = open(kRecording);
        EXPECT_EQ(control<QComboBox>(page, 1023)->currentText(), c.shown) << c.frameRate;
        EXPECT_EQ(control<QComboBox>(page, 1024)->currentIndex(), c.qualityIndex) << c.quality;
        close();
    }

    QWidget* page = open(kRecording);
    chooseItem(control<QComboBox>(page, 1023), 2);
    EXPECT_EQ(settings::readInt(settings::kRecordFrameRate), 15);
    chooseItem(control<QComboBox>(page, 1024), 2);
    EXPECT_EQ(settings::readInt(settings::kRecordQuality), 2);

    // The browse button asks FakePrompts for a file. The filter it passes is kept for the check,
    // and the path returned is stored as the watermark.
    rig.prompts.file = "/pictures/logo.png";
    QTest::mouseClick(control<BrowseEdit>(page, 1017)->browseButton(), Qt::LeftButton);
    EXPECT_EQ(rig.prompts.fileFilter, "Image (*.jpg *.png *.bmp)");
    EXPECT_EQ(settings::readText(settings::kWatermark), "/pictures/logo.png");
    // Typing into the same field also stores the text, replacing the browsed path.
    typeInto(control<BrowseEdit>(page, 1017)->edit(), "/w.bmp");
    EXPECT_EQ(settings::readText(settings::kWatermark), "/w.bmp");
}

TEST_F(SettingsPagesTest, RecordingButtonsOpenTheFolderAndTheLastRecording)
{
    QWidget* page = open(kRecording);
    // The record folder is the document folder's "Record" subfolder. Neither the folder nor a last
    // recording exists yet, so both buttons only log and nothing reaches context.open.
    const std::string folder = rig.defaultDocDir() + "/Record";
    EXPECT_EQ(control<QLineEdit>(page, 1027)->text().toStdString(), folder);
    QPushButton* openFolder = control<QPushButton>(page, 1018);
    QPushButton* play = control<QPushButton>(page, 1019);

    QTest::mouseClick(openFolder, Qt::LeftButton);  // not made yet
    QTest::mouseClick(play, Qt::LeftButton);         // nothing recorded yet
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_TRUE(rig.log.saw("record folder " + folder + " not opened"));

    fs::create_directories(folder);
    const std::string last = folder + "/20240501-09.30.00.MP4";
    settings::writeText(settings::kLastFile, last);
    QTest::mouseClick(play, Qt::LeftButton);  // the file is gone
    EXPECT_TRUE(rig.log.saw("last recording " + last + " not opened"));
    // Once the file exists, both buttons open their targets, in the order they were clicked.
    std::ofstream(last) << "mp4";
    QTest::mouseClick(openFolder, Qt::LeftButton);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(rig.opened, (std::vector<std::string>{folder, last}));
}

TEST_F(SettingsPagesTest, StartAtLoginWritesTheEntryAndAutoRunMirrorsIt)
{
    QWidget* page = open(kFunction);
    QCheckBox* autoRun = control<QCheckBox>(page, 1020);
    clickCheck(autoRun);
    // Checking the box writes a desktop entry under XDG_CONFIG_HOME/autostart and stores 1. The
    // entry's Exec line runs Warden from the program folder with -start.
    ASSERT_TRUE(fs::exists(rig.autostartFile()));
    std::ifstream in(rig.autostartFile());
    const std::string entry((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Castora Room\nExec=\"" + rig.programDir().string() +
                         "/Warden\" -start\n");
    EXPECT_EQ(settings::readInt(settings::kAutoRun), 1);

    // Unchecking removes the entry file and stores 0.
    clickCheck(autoRun);
    EXPECT_FALSE(fs::exists(rig.autostartFile()));
    EXPECT_EQ(settings::readInt(settings::kAutoRun), 0);

    // Box 1021 only stores its own key; no file is involved.
    clickCheck(control<QCheckBox>(page, 1021));
    EXPECT_EQ(settings::readInt(settings::kAutoHide), 1);
}

TEST_F(SettingsPagesTest, UnwritableAutostartFolderLogsAndStoresNoAutoRun)
{
    // A file in the folder's place: the tests run as root, who writes into any folder.
    std::ofstream(rig.config() / "autostart") << "in the way";
    QCheckBox* autoRun = control<QCheckBox>(open(kFunction), 1020);
    // The entry cannot be written because a file stands where the folder should be. The box is not
    // unticked, kAutoRun stays unwritten, and only the log records the failure.
    clickCheck(autoRun);
    EXPECT_TRUE(autoRun->isChecked());  // as the user left it
    EXPECT_EQ(stored(settings::kAutoRun), std::nullopt);
    EXPECT_TRUE(rig.log.saw("autostart entry " + rig.autostartFile().string() + " not written"));
}

TEST_F(SettingsPagesTest, RestoreDefaultsOverAPlantedEntryKeepsTheQuality)
{
    // An existing entry pointing elsewhere, plus raised stored values. The restore button (1022)
    // must remove the entry, untick both boxes and reset the brush, rate and folder, yet leave
    // quality 2 as it was.
    fs::create_directories(rig.autostartFile().parent_path());
    std::ofstream(rig.autostartFile()) << "[Desktop Entry]\nType=Application\nName=old\nExec=/old/Warden -start\n";
    settings::writeInt(settings::kAutoRun, 1);
    settings::writeInt(settings::kAutoHide, 1);
    settings::writeInt(settings::kBrushSize, 30);
    settings::writeInt(settings::kFrameRate, 20);
    settings::writeInt(settings::kQuality, 2);
    settings::writeText(settings::kDocDir, (rig.root / "elsewhere").string());

    QWidget* page = open(kFunction);
    EXPECT_TRUE(control<QCheckBox>(page, 1020)->isChecked());
    EXPECT_TRUE(control<QCheckBox>(page, 1021)->isChecked());
    QTest::mouseClick(control<QPushButton>(page, 1022), Qt::LeftButton);

    EXPECT_FALSE(fs::exists(rig.autostartFile()));
    EXPECT_EQ(settings::readInt(settings::kAutoRun), 0);
    EXPECT_EQ(settings::readInt(settings::kAutoHide), 0);
    EXPECT_FALSE(control<QCheckBox>(page, 1020)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(page, 1021)->isChecked());
    EXPECT_EQ(settings::readText(settings::kDocDir), rig.defaultDocDir());
    EXPECT_EQ(settings::readInt(settings::kBrushSize), 8);
    EXPECT_EQ(settings::readInt(settings::kFrameRate), 5);
    EXPECT_EQ(settings::readInt(settings::kQuality), 2);
    close();

    // A new window shows the restored values in the lists, with quality still at index 2.
    page = open(kFunction);
    EXPECT_EQ(control<QComboBox>(page, 1014)->currentText(), "5");
    EXPECT_EQ(control<QComboBox>(page, 1013)->currentText(), "8");
    EXPECT_EQ(control<QComboBox>(page, 1023)->currentIndex(), 2);
}

TEST_F(SettingsPagesTest, DocumentFolderFollowsTheFieldAndOpensWhenItExists)
{
    QWidget* page = open(kFunction);
    BrowseEdit* folder = control<BrowseEdit>(page, 1016);
    const std::string chosen = (rig.root / "class").string();
    rig.prompts.folder = chosen;
    // Browsing stores the chosen folder at once, even though it does not exist yet. The open
    // button then only logs until the folder is created.
    QTest::mouseClick(folder->browseButton(), Qt::LeftButton);
    EXPECT_EQ(settings::readText(settings::kDocDir), chosen);

    QPushButton* openButton = control<QPushButton>(page, 1018);
    QTest::mouseClick(openButton, Qt::LeftButton);
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_TRUE(rig.log.saw("document folder " + chosen + " not opened"));
    fs::create_directories(chosen);
    QTest::mouseClick(openButton, Qt::LeftButton);
    EXPECT_EQ(rig.opened, std::vector<std::string>{chosen});

    // Every change is stored, an emptied field too (read back as the default).
    typeInto(folder->edit(), "");
    EXPECT_EQ(stored(settings::kDocDir), "");
}

TEST_F(SettingsPagesTest, CursorThemeBoardAndColourTakeEffectAtOnce)
{
    // A stored cursor of 12 lies past the list and shows its last entry, index 9. -3 shows index
    // 0.
    settings::writeInt(settings::kCursor, 12);
    EXPECT_EQ(control<QComboBox>(open(kAuxiliary), 1023)->currentIndex(), 9);  // "普通光标"
    close();
    settings::writeInt(settings::kCursor, -3);
    QWidget* page = open(kAuxiliary);
    EXPECT_EQ(control<QComboBox>(page, 1023)->currentIndex(), 0);  // "放大图标"

    // Choosing entry 3 stores it and also applies it through context.setSystemCursor, which the
    // rig records in rig.cursors.
    chooseItem(control<QComboBox>(page, 1023), 3);
    EXPECT_EQ(settings::readInt(settings::kCursor), 3);
    EXPECT_EQ(rig.cursors, std::vector<int>{3});

    clickCheck(control<QCheckBox>(page, 1020));
    EXPECT_EQ(settings::readInt(settings::kShowCursor), 1);
    // Box 1037 flips both the profile key and the shared uiState.simplePhoto flag on each click.
    clickCheck(control<QCheckBox>(page, 1037));
    EXPECT_EQ(settings::readInt(settings::kSimplePhoto), 1);
    EXPECT_TRUE(appContext().uiState.simplePhoto.load());
    clickCheck(control<QCheckBox>(page, 1037));
    EXPECT_EQ(settings::readInt(settings::kSimplePhoto), 0);
    EXPECT_FALSE(appContext().uiState.simplePhoto.load());

    // The cursor-file browse passes its own filter and stores the returned path unchanged.
    rig.prompts.file = "/themes/my.ani";
    QTest::mouseClick(control<BrowseEdit>(page, 1016)->browseButton(), Qt::LeftButton);
    EXPECT_EQ(rig.prompts.fileFilter, "CURSOR (*.ani *.cur)");
    EXPECT_EQ(settings::readText(settings::kCursorPath), "/themes/my.ani");
}

TEST_F(SettingsPagesTest, BoardColourGoesToTheBoardThenToTheProfile)
{
    // Binds the fixture board library so background changes show in fixture::calls(). clearCalls
    // starts that record empty before the page opens.
    ASSERT_TRUE(PainterApi::instance().bind(FIXTURE_FULL));
    fixture::clearCalls();
    ColorButton* button = control<ColorButton>(open(kAuxiliary), 1042);
    EXPECT_EQ(button->color(), QColor(0x2D, 0x45, 0x43));  // PAINTER_BK's default

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(button->popup(), nullptr);
    ASSERT_EQ(button->swatches().size(), ColorButton::paletteColors().size());
    const QColor picked = ColorButton::paletteColors()[10];  // 0x7F1D1D: red in the low byte
    QTest::mouseClick(button->swatches()[10], Qt::LeftButton);
    settle();
    EXPECT_EQ(button->popup(), nullptr);
    EXPECT_EQ(button->color(), picked);
    // The stored colour and the number the board receives are the same value.
    EXPECT_EQ(settings::readInt(settings::kPainterBk), 0x1D1D7F);
    EXPECT_EQ(fixture::calls(), "setPainterBackground:" + std::to_string(0x1D1D7F) + ";");

    // Other colours: the colour dialog's answer; cancelling it changes nothing.
    rig.prompts.color = std::nullopt;
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button->otherColorsButton(), Qt::LeftButton);
    EXPECT_EQ(settings::readInt(settings::kPainterBk), 0x1D1D7F);
    // The dialog's colour is stored with red in the low byte: QColor(1, 2, 3) becomes 0x030201. A
    // nullopt answer above left the earlier value in place.
    rig.prompts.color = QColor(1, 2, 3);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button->otherColorsButton(), Qt::LeftButton);
    EXPECT_EQ(settings::readInt(settings::kPainterBk), 0x030201);
    PainterApi::instance().unbind();

    // Without the board library only the profile takes it.
    fixture::clearCalls();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button->swatches()[0], Qt::LeftButton);
    EXPECT_EQ(settings::readInt(settings::kPainterBk), 0);
    EXPECT_EQ(fixture::calls(), "");
}

TEST_F(SettingsPagesTest, ServerNameFollowsTheFieldAndAnEmptyFieldMeansTheComputerName)
{
    QWidget* page = open(kBasic);
    QLineEdit* name = control<QLineEdit>(page, 1002);
    EXPECT_EQ(name->text(), "room-12");
    // An emptied field stores and applies the computer name, but the field stays empty until focus
    // leaves it.
    const std::string computer = plat::computerName();

    typeInto(name, "Room 5");
    EXPECT_EQ(settings::readText(settings::kSrvName), "Room 5");
    EXPECT_EQ(appContext().srvName(), L"Room 5");

    typeInto(name, "");
    EXPECT_EQ(settings::readText(settings::kSrvName), computer);
    EXPECT_EQ(bedrock::wstr2str(appContext().srvName()), computer);
    EXPECT_EQ(name->text(), "");  // the field keeps what the user left
    QTest::keyClick(name, Qt::Key_Tab);  // leaving it fills it
    EXPECT_FALSE(name->hasFocus());
    EXPECT_EQ(name->text().toStdString(), computer);

    // Button 1003 drops the typed "Lab" and puts the computer name back in both the field and the
    // profile.
    typeInto(name, "Lab");
    QTest::mouseClick(control<QPushButton>(page, 1003), Qt::LeftButton);
    EXPECT_EQ(name->text().toStdString(), computer);
    EXPECT_EQ(settings::readText(settings::kSrvName), computer);
}

class AddressChoiceTest : public SettingsPagesTest {
protected:
    // Two local addresses, with the second one bound. The registered target becomes
    // appContext().mainWnd, so whatever the page posts to the main window is recorded in
    // quitRecorder.
    void SetUp() override
    {
        rig.addresses = {ip("10.0.0.5"), ip("192.168.1.20")};
        rig.bound = ip("192.168.1.20");
        mainDialog = plat::registerTarget(quitRecorder);
        appContext().mainWnd = mainDialog;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order.
        appContext().mainWnd = 0;
        plat::unregisterTarget(mainDialog);
    }

    // Records the id of every posted message and accepts it; send is refused by returning false.
    struct QuitRecorder : plat::MessageTarget {
        std::vector<unsigned> posted;
        bool post(unsigned msg, std::uintptr_t, std::intptr_t) override
        {
            posted.push_back(msg);
            return true;
        }
        bool send(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t*) override { return false; }
    };
    std::shared_ptr<QuitRecorder> quitRecorder = std::make_shared<QuitRecorder>();
    plat::WindowId mainDialog = 0;
    // The caption and text the restart question must carry, joined as FakePrompts records them.
    const std::string question = "Castora Room|需要重启软件才能生效";
};

TEST_F(AddressChoiceTest, ListShowsTheAddressInUseAndTheQrCodeItsConnection)
{
    QWidget* page = open(kBasic);
    QComboBox* list = control<QComboBox>(page, 1004);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "10.0.0.5");
    EXPECT_EQ(list->currentText(), "192.168.1.20");
    // A QR code is drawn, and label 1008 shows the product name from the rig's lm.pd.
    EXPECT_TRUE(control<CQRStatic>(page, 1007)->hasCode());
    EXPECT_EQ(control<QLabel>(page, 1008)->text(), "Castora Room");

    chooseItem(list, 1);  // the address in use: nothing asked, nothing written
    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(stored(settings::kBindIp), std::nullopt);
}

TEST_F(AddressChoiceTest, AnsweredNoKeepsRunningAndChoosingBackRestoresTheSetting)
{
    settings::writeText(settings::kBindIp, "192.168.1.20");
    rig.prompts.answerYes = false;
    QComboBox* list = control<QComboBox>(open(kBasic), 1004);
    // The bound address is also the stored one. Choosing the other address asks once; a No still
    // stores the choice but neither starts Warden nor posts to the main window.
    chooseItem(list, 0);
    EXPECT_EQ(rig.prompts.questions, std::vector<std::string>{question});
    EXPECT_EQ(settings::readText(settings::kBindIp), "10.0.0.5");
    EXPECT_EQ(rig.wardenRuns, 0);
    EXPECT_TRUE(quitRecorder->posted.empty());

    // Back to the address in use: written back without asking, so the next
    // start binds what the list shows.
    chooseItem(list, 1);
    EXPECT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(settings::readText(settings::kBindIp), "192.168.1.20");
}

TEST_F(AddressChoiceTest, AnsweredYesRestartsThroughWardenOrKeepsRunningWhenItCannot)
{
    QComboBox* list = control<QComboBox>(open(kBasic), 1004);
    // Warden fails to start: the attempt is counted and logged, and no quit is posted, so the
    // program keeps running.
    rig.wardenStarts = false;
    chooseItem(list, 0);
    EXPECT_EQ(rig.wardenRuns, 1);
    EXPECT_TRUE(quitRecorder->posted.empty());
    EXPECT_TRUE(rig.log.saw("Warden -run did not start"));

    rig.wardenStarts = true;
    // Going back to the address in use asks nothing, so the two questions come from the two moves
    // to index 0. Only the start that succeeds posts WM_QUIT_APP.
    chooseItem(list, 1);
    chooseItem(list, 0);
    EXPECT_EQ(rig.prompts.questions, (std::vector<std::string>{question, question}));
    EXPECT_EQ(rig.wardenRuns, 2);
    EXPECT_EQ(quitRecorder->posted, std::vector<unsigned>{WM_QUIT_APP});
    EXPECT_EQ(settings::readText(settings::kBindIp), "10.0.0.5");
}

TEST_F(AddressChoiceTest, AddressNoLongerListedSelectsNothingAndAnyChoiceIsAChange)
{
    rig.bound = ip("172.16.0.9");
    rig.prompts.answerYes = false;
    QComboBox* list = control<QComboBox>(open(kBasic), 1004);
    EXPECT_EQ(list->currentIndex(), -1);
    chooseItem(list, 1);
    EXPECT_EQ(rig.prompts.questions, std::vector<std::string>{question});
    EXPECT_EQ(settings::readText(settings::kBindIp), "192.168.1.20");
}

TEST_F(SettingsPagesTest, ConnectionLineFollowsThePhones)
{
    // One connected phone: the status line names it in blue (0, 0, 255) and the disconnect button
    // is enabled.
    rig.phones = {ip("192.168.1.7")};
    QWidget* page = open(kBasic);
    QLabel* status = control<QLabel>(page, 1005);
    QPushButton* disconnect = control<QPushButton>(page, 1006);
    EXPECT_EQ(status->text(), "192.168.1.7 已连接");
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(disconnect->isEnabled());

    // Disconnect calls the rig's disconnectAll, which empties phones; the line turns to the
    // waiting text in red (255, 0, 0) at once, and the button is disabled.
    QTest::mouseClick(disconnect, Qt::LeftButton);
    EXPECT_EQ(rig.disconnects, 1);
    EXPECT_EQ(status->text(), "等待连接");
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(disconnect->isEnabled());

    // A phone that comes (or goes) by itself shows at the next refresh.
    rig.phones = {ip("192.168.1.8")};
    // Waits up to 10000 ms for the page's periodic refresh to pick up the changed rig.phones.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == "192.168.1.8 已连接"; }, 10000));
    EXPECT_TRUE(disconnect->isEnabled());
}

class AboutPageTest : public SettingsPagesTest {
protected:
    QLabel* label(QWidget* page, int id) { return control<QLabel>(page, id); }
};

TEST_F(AboutPageTest, ProductTextsShowAsPlainTextAndTheLinkOpensWithoutMarkup)
{
    rig.writeProductFile("[info]\nproduct=Lumora（Quilbet）\ncomment=<b>bold</b> &amp; more\ncopyright=(c) us\n"
                         "help=ask\nweb=https://x.test/<a>p</a>q\n");
    QWidget* page = open(kAbout);
    EXPECT_EQ(label(page, 1008)->text(), "Lumora+");
    EXPECT_EQ(label(page, 1025)->text(), "<b>bold</b> &amp; more");
    EXPECT_EQ(label(page, 1025)->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(page, 1033)->text(), "(c) us");
    EXPECT_EQ(label(page, 1034)->text(), "ask");
    // Label 1035 holds a three-part dotted version number.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(label(page, 1035)->text()).hasMatch());

    QLabel* link = label(page, 1026);
    ASSERT_TRUE(link->isVisible());
    // The words of the link are the address as written, markup included.
    EXPECT_EQ(link->text(), "<a href=\"#\">https://x.test/&lt;a&gt;p&lt;/a&gt;q</a>");
    // The click at x 6 lands inside the link's words. The address opened is the web value with its
    // tags removed.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(6, link->height() / 2));
    EXPECT_EQ(rig.opened, std::vector<std::string>{"https://x.test/pq"});
    // No picture is shipped here, so its caption 1043 stays hidden.
    EXPECT_FALSE(label(page, 1043)->isVisible());
}

TEST_F(AboutPageTest, MissingFileOrWebLeavesTextsEmptyAndTheLinkHidden)
{
    // Without lm.pd every text is empty and the link hidden. A file whose web value is empty hides
    // the link as well.
    fs::remove(rig.programDir() / "lm.pd");
    QWidget* page = open(kAbout);
    for (int id : {1008, 1025, 1033, 1034})
        EXPECT_EQ(label(page, id)->text(), "") << id;
    EXPECT_FALSE(label(page, 1026)->isVisible());
    close();

    rig.writeProductFile("[info]\nproduct=P\nweb=\n");
    EXPECT_FALSE(label(open(kAbout), 1026)->isVisible());
}

TEST_F(AboutPageTest, PictureShownUnderItsCaptionWhenTheProductShipsOne)
{
    // A valid picture at data/wechat_qr.jpg under the program folder shows the caption and loads
    // the image.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((rig.programDir() / "data" / "wechat_qr.jpg").string())));
    QWidget* page = open(kAbout);
    EXPECT_TRUE(label(page, 1043)->isVisible());
    EXPECT_TRUE(control<CImageStatic>(page, 1007)->hasImage());
    close();

    // A file that is no picture: the caption over a white area.
    std::ofstream(rig.programDir() / "data" / "wechat_qr.jpg") << "not a jpeg";
    page = open(kAbout);
    EXPECT_TRUE(label(page, 1043)->isVisible());
    EXPECT_FALSE(control<CImageStatic>(page, 1007)->hasImage());
}

TEST(CImageStaticTest, PictureCentredOnWhiteAndNothingButWhiteWithoutOne)
{
    // Runs outside the fixture, so it creates the application itself before the widget and uses
    // its own pid-named temp folder.
    uiApp();
    const fs::path dir = fs::temp_directory_path() / ("image-static-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "red.png").string())));
    std::ofstream(dir / "broken.png") << "no picture";

    CImageStatic control;
    // Renders the control at 100 x 100 and compares every pixel with white.
    auto allWhite = [&] {
        const QImage shown = control.render(100, 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (shown.pixel(x, y) != qRgb(255, 255, 255))
                    return false;
        return true;
    };
    EXPECT_TRUE(allWhite());

    ASSERT_TRUE(control.setImage((dir / "red.png").wstring()));
    // 20 x 10 fitted into 100 x 100: 100 x 50, centred from y 25.
    const QImage shown = control.render(100, 100);
    EXPECT_EQ(shown.pixel(50, 50), qRgb(255, 0, 0));
    // The picture band covers y 25..75 across the full width. (2, 30) is inside it near the left
    // edge, so it is red; (50, 10) and (50, 90) fall above and below it.
    EXPECT_EQ(shown.pixel(2, 30), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(50, 10), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(50, 90), qRgb(255, 255, 255));

    // A failed load returns false and drops the previous picture, so only white is drawn, whether
    // the file is broken or absent.
    EXPECT_FALSE(control.setImage((dir / "broken.png").wstring()));
    EXPECT_TRUE(allWhite());
    EXPECT_FALSE(control.setImage((dir / "missing.png").wstring()));
    EXPECT_TRUE(allWhite());
    fs::remove_all(dir);
}

}  // namespace
