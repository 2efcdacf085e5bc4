// Glossa: translation of every visible text of Castora3 and Inkboard. A
// language file (language/<id>.xml) maps source texts to translations within
// sections; a section is the lower-cased name, without extension, of the
// source file that shows the text. A text without a translation is shown as is.
#pragma once

#include <string>

class QWidget;
class QMenu;

namespace glossa {

// The user's language id, which names the language file ("2052", "1033", ...).
std::string getLocalLangID();

// Loads a language file for every later lookup, replacing the one loaded
// before. False (and no translations at all) when it is missing or broken.
bool loadLanguage(const std::string& path);

// The text in the loaded language within section, or the text itself.
std::wstring translate(const std::wstring& text, const std::string& section);

// The section of a source file: "castora3/ui/SetMainWnd.cpp" -> "setmainwnd".
std::string sectionOf(const std::string& sourceFile);

// Castora3's and Inkboard's wrappers: the text (UTF-8) as the file that shows
// it would see it; called as translateFor("设置", __FILE__).
std::wstring translateFor(const std::string& text, const std::string& sourceFile);
std::wstring translateText(const std::string& text, const std::string& sourceFile);

// The section that holds the texts of a dialog layout: "dialog<id>".
std::string dialogSection(int templateId);

// Translates in place the window title and the texts of the dialog's labels,
// buttons, group boxes and check boxes, looked up in dialogSection(templateId).
void setDialogLanguage(QWidget* dialog, int templateId);

// Translates in place the texts of the menu's items and submenus, looked up in
// the section "menu".
void setMenuLanguage(QMenu* menu);

}  // namespace glossa
