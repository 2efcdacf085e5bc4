// What the settings window tests share: a throw-away home, profile and XDG
// folders, a program folder of the test's own (lm.pd, pictures), prompts the
// test answers, a recording desktop opener and cursor, main-dialog links the
// test controls, and the log lines written meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "UiApp.h"
#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "platform/Log.h"
#include "platform/Profile.h"
#include "ui/DialogLinks.h"
#include "ui/SettingsContext.h"
#include "ui/UserPrompts.h"

namespace settingstest {

namespace fs = std::filesystem;

// Answers in the user's place and remembers what was asked.
struct FakePrompts : castora3::UserPrompts {
    // Each entry is the caption and the text joined by "|", built in askYesNo.
    std::vector<std::string> questions;  // "<caption>|<text>"
    bool answerYes = true;
    // Returned unchanged by chooseFolder and chooseFile; left as nullopt, they return no choice.
    std::optional<std::string> folder;
    std::optional<std::string> file;
    // The filter of the latest chooseFile call, overwritten on each call.
    std::string fileFilter;
    std::optional<QColor> color;

    bool askYesNo(QWidget*, const QString& text, const QString& caption) override
    {
        questions.push_back((caption + "|" + text).toStdString());
        return answerYes;
    }
    std::optional<std::string> chooseFolder(QWidget*, const std::string&) override { return folder; }
    std::optional<std::string> chooseFile(QWidget*, const std::string&, const std::string& filter) override
    {
        fileFilter = filter;
        return file;
    }
    std::optional<QColor> chooseColor(QWidget*, const QColor&) override { return color; }
};

// Every line of the program's log and of the platform layer's, kept.
class LogLines {
public:
    // The logger writes to /dev/null and hands each line to the capture, so lines are kept only in
    // memory. The platform sink forwards its lines into the same logger, so saw() finds lines from
    // both layers.
    LogLines() : logger_("/dev/null", false)
    {
        logger_.setCapture([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
        });
        bedrock::setProcessLogger(&logger_);
        plat::setLogSink([](const std::string& line) { bedrock::logout("%s", line.c_str()); });
    }
    ~LogLines()
    {
        plat::setLogSink(nullptr);
        bedrock::setProcessLogger(nullptr);
    }
    bool saw(const std::string& part) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    bedrock::Logger logger_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

class SettingsRig {
public:
    SettingsRig()
    {
        uiApp();
        root = fs::temp_directory_path() / ("settings-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(home() / "Documents");
        fs::create_directories(config());
        fs::create_directories(programDir() / "data");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            savedEnv.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        plat::profile().setRoot("Vantorel", "settings_tests");
        writeProductFile("[info]\nproduct=Castora Room\n");

        // The global links are copied and then replaced with lambdas that read this rig's fields,
        // so a test steers the page by setting bound, phones or wardenStarts.
        savedLinks = castora3::dialogLinks();
        castora3::DialogLinks& links = castora3::dialogLinks();
        links.boundAddress = [this] { return bound; };
        links.getClientIps = [this] { return phones; };
        links.hasIdentifiedClient = [this] { return !phones.empty(); };
        // Also empties phones, so the page's next query reports no connected client.
        links.disconnectAll = [this] {
            ++disconnects;
            phones.clear();
        };
        links.startWardenRun = [this] {
            ++wardenRuns;
            return wardenStarts;
        };
        castora3::appContext().setSrvName(L"room-12");
        castora3::appContext().uiState.simplePhoto = false;

        // The window reads its program folder (for lm.pd and the pictures), its prompts and its
        // local addresses from here. open records each target and reports success; setSystemCursor
        // records each theme.
        context.programDir = programDir().string();
        context.prompts = &prompts;
        context.localAddresses = [this] { return addresses; };
        context.setSystemCursor = [this](int theme) { cursors.push_back(theme); };
        context.open = [this](const std::string& target) {
            opened.push_back(target);
            return true;
        };
    }

    ~SettingsRig()
    {
        castora3::dialogLinks() = savedLinks;
        for (const auto& [name, value] : savedEnv) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }

    fs::path home() const { return root / "home"; }
    fs::path config() const { return root / "config"; }
    fs::path programDir() const { return root / "bin"; }
    fs::path autostartFile() const { return config() / "autostart" / "Pellamar.desktop"; }
    std::string defaultDocDir() const { return (home() / "Documents" / "Pellamar").string(); }

    void writeProductFile(const std::string& content) const { std::ofstream(programDir() / "lm.pd") << content; }

    // A key of the profile as the file now holds it; nothing when it was never written.
    static std::optional<std::string> stored(const char* section, const char* key)
    {
        // The lookup default is returned only when the key is absent, and is then turned into
        // nullopt.
        const std::string none = "\x01none";
        const std::string value = plat::profile().getString(section, key, none);
        return value == none ? std::nullopt : std::optional<std::string>(value);
    }

    fs::path root;
    castora3::SettingsContext context;
    FakePrompts prompts;
    std::vector<std::uint32_t> addresses;
    std::uint32_t bound = 0;
    std::vector<std::uint32_t> phones;
    int disconnects = 0;
    int wardenRuns = 0;
    bool wardenStarts = true;
    std::vector<int> cursors;
    std::vector<std::string> opened;
    LogLines log;

private:
    castora3::DialogLinks savedLinks;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;
};

// Picks an entry of a drop-down list as the user does: opens the list and
// clicks the entry.
inline void chooseItem(QComboBox* list, int index)
{
    // Opens the popup and waits until its window is exposed before clicking. A popup that does not
    // appear is reported as a failure, but the click is still made.
    list->showPopup();
    QAbstractItemView* view = list->view();
    if (!QTest::qWaitForWindowExposed(view->window()))
        ADD_FAILURE() << "the list did not open";
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    settle();
}

// A click on a check box's own square.
inline void clickCheck(QWidget* box)
{
    // x 7 puts the click on the box's square at the left, and half the height centres it
    // vertically.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2));
}

}  // namespace settingstest
