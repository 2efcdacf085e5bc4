// Translation by section from a language file, dialogs and menus translated
// in place, and the untranslated fallback when no file could be loaded.
#include "glossa/Glossa.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Sections group texts by source file. SetMainWnd and castora3dlg map the same source text to
// different targets, which lets the lookup test prove that the section decides. &amp; is the XML
// form of the & mnemonic marker in the menu texts.
const char* kLanguageFile = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<language id="1033">
  <section name="SetMainWnd">
    <text src="服务器名称" dst="Server name"/>
    <text src="确定" dst="OK"/>
  </section>
  <section name="castora3dlg">
    <text src="确定" dst="Confirm"/>
  </section>
  <section name="dialog102">
    <text src="设置" dst="Settings"/>
    <text src="保存" dst="Save"/>
    <text src="选项" dst="Options"/>
    <text src="开机启动" dst="Start with the desktop"/>
  </section>
  <section name="menu">
    <text src="关于(&amp;A)" dst="&amp;About"/>
    <text src="退出(&amp;X)" dst="E&amp;xit"/>
  </section>
</language>
)xml";

class GlossaTest : public ::testing::Test {
protected:
    // QApplication may exist only once per process, so it is created only when none exists, on the
    // offscreen platform so that no display is needed. argc and argv are static because
    // QApplication keeps referring to them.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "glossa_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            app = new QApplication(argc, argv);
        }
    }
    void SetUp() override
    {
        // Each test rewrites and reloads the file, so a test that loads a missing or broken file
        // does not change what the next test starts with.
        file = fs::temp_directory_path() / ("lang-" + std::to_string(getpid()) + ".xml");
        std::ofstream(file) << kLanguageFile;
        ASSERT_TRUE(glossa::loadLanguage(file.string()));
    }
    void TearDown() override { fs::remove(file); }
    static QApplication* app;
    fs::path file;
};
// Nothing shown deletes app, so the one QApplication lasts for the whole test process.
QApplication* GlossaTest::app = nullptr;

}  // namespace

TEST_F(GlossaTest, LookupIsBySection)
{
    struct Case { std::string text, source; std::wstring expect; };
    const Case cases[] = {
        {"服务器名称", "/src/castora3/ui/SetMainWnd.cpp", L"Server name"},
        {"确定", "castora3/ui/SetMainWnd.cpp", L"OK"},
        {"确定", "castora3/ui/Castora3Dlg.cpp", L"Confirm"},       // same text, other section
        {"服务器名称", "castora3/ui/Castora3Dlg.cpp", L"服务器名称"}, // not in that section
        {"确定", "castora3/ui/WelcomeWnd.cpp", L"确定"},            // section missing
        {"", "castora3/ui/SetMainWnd.cpp", L""},
    };
    for (const Case& c : cases) {
        // translateFor and translateText are held to identical results for every case.
        EXPECT_EQ(glossa::translateFor(c.text, c.source), c.expect) << c.text << " " << c.source;
        EXPECT_EQ(glossa::translateText(c.text, c.source), c.expect) << c.text << " " << c.source;
    }
    EXPECT_EQ(glossa::sectionOf("inkboard/PainterMainWnd.cpp"), "paintermainwnd");
    EXPECT_EQ(glossa::translate(L"确定", "SETMAINWND"), L"OK");
}

TEST_F(GlossaTest, MissingOrBrokenFileLeavesTextsUntranslated)
{
    // SetUp had loaded a good file, yet after this failed load the lookup is untranslated. A
    // failed load therefore drops the earlier translations instead of keeping them.
    EXPECT_FALSE(glossa::loadLanguage("/nonexistent/language/2052.xml"));
    EXPECT_EQ(glossa::translateFor("确定", "SetMainWnd.cpp"), L"确定");

    // This overwrites the file SetUp wrote, so a parse failure, and not only a missing file, must
    // also leave everything untranslated.
    std::ofstream(file) << "<language><section name=\"setmainwnd\"><text src=";  // cut short
    EXPECT_FALSE(glossa::loadLanguage(file.string()));
    EXPECT_EQ(glossa::translateFor("确定", "SetMainWnd.cpp"), L"确定");
}

TEST_F(GlossaTest, DialogAndMenuTranslatedInPlace)
{
    QDialog dialog;
    dialog.setWindowTitle("设置");
    auto* label = new QLabel("保存", &dialog);
    auto* button = new QPushButton("保存", &dialog);
    auto* box = new QGroupBox("选项", &dialog);
    auto* check = new QCheckBox("开机启动", box);
    auto* other = new QLabel("未知", &dialog);
    // The id 102 selects section dialog102. The title and the texts of child widgets are
    // translated, including a check box nested inside a group box. A text that is not in the
    // section is left as it was.
    glossa::setDialogLanguage(&dialog, 102);
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(label->text(), "Save");
    EXPECT_EQ(button->text(), "Save");
    EXPECT_EQ(box->title(), "Options");
    EXPECT_EQ(check->text(), "Start with the desktop");
    EXPECT_EQ(other->text(), "未知");

    QMenu menu;
    menu.addAction("关于(&A)");
    menu.addSeparator();
    QMenu* sub = menu.addMenu("子菜单");
    sub->addAction("退出(&X)");
    // Submenus are walked too. The separator takes action index 1, so the submenu's own action is
    // index 2, and its title stays because the menu section has no entry for it.
    glossa::setMenuLanguage(&menu);
    glossa::setMenuLanguage(&menu);  // called before every opening: stays translated
    EXPECT_EQ(menu.actions()[0]->text(), "&About");
    EXPECT_EQ(sub->actions()[0]->text(), "E&xit");
    EXPECT_EQ(menu.actions()[2]->text(), "子菜单");
}

// The language files the program ships must load; a broken one would silently
// leave the whole program untranslated.
TEST(GlossaFiles, ShippedLanguageFilesLoad)
{
    for (const char* id : {"1033", "2052"}) {
        const std::string path = std::string(CASTORA_SOURCE_DIR) + "/castora3/res/language/" + id + ".xml";
        EXPECT_TRUE(glossa::loadLanguage(path)) << path;
    }
    // 1033 is loaded last so that it is the active file for the lookup below.
    ASSERT_TRUE(glossa::loadLanguage(std::string(CASTORA_SOURCE_DIR) + "/castora3/res/language/1033.xml"));
    EXPECT_EQ(glossa::translate(L"设置", "menu"), L"Settings");
}
