// The loaded language: its table of translations by section, and the lookup
// every visible text passes through. Loaded on the user-interface thread and
// read from any thread, so the table sits behind a reader-writer lock.
#include "glossa/Glossa.h"

#include "bedrock/Bedrock.h"
#include "platform/System.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <shared_mutex>
#include <tinyxml.h>

namespace glossa {

namespace {

using Table = std::map<std::string, std::map<std::wstring, std::wstring>>;

// loadLanguage takes this lock exclusively and lookups take it shared, so many threads may
// translate at once.
std::shared_mutex g_lock;
// Maps a lower-cased section name to its source texts, and each source text to its translation.
Table g_table;

std::string lowerAscii(std::string text)
{
    // The unsigned char cast keeps bytes above 127, such as those of UTF-8 texts, valid arguments
    // for tolower.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// <language id="..."><section name="..."><text src="..." dst="..."/></section></language>
bool readTable(TiXmlDocument& document, Table& table)
{
    const TiXmlElement* root = document.RootElement();
    // Any other root element, or a document without a root, rejects the whole file.
    if (!root || std::string(root->Value()) != "language") {
        return false;
    }
    for (const TiXmlElement* section = root->FirstChildElement("section"); section;
         section = section->NextSiblingElement("section")) {
        const char* name = section->Attribute("name");
        if (!name) {
            continue;
        }
        // Sections are keyed lower-cased, so "SetMainWnd" and "setmainwnd" merge into one, and a
        // repeated section adds to the same map.
        auto& texts = table[lowerAscii(name)];
        for (const TiXmlElement* text = section->FirstChildElement("text"); text;
             text = text->NextSiblingElement("text")) {
            const char* src = text->Attribute("src");
            const char* dst = text->Attribute("dst");
            // A text without src or dst, or with an empty src, is skipped; an empty dst is kept,
            // and a repeated src keeps its last dst.
            if (src && dst && *src) {
                texts[bedrock::str2wstr(src)] = bedrock::str2wstr(dst);
            }
        }
    }
    return true;
}

}  // namespace

std::string getLocalLangID() { return plat::userLanguageId(); }

bool loadLanguage(const std::string& path)
{
    Table table;
    TiXmlDocument document;
    // The new table is built outside the lock, so lookups are not held up while the file is
    // parsed.
    const bool ok = document.LoadFile(path.c_str(), TIXML_ENCODING_UTF8) && readTable(document, table);
    if (!ok) {
        bedrock::logout("language file %s not loaded", path.c_str());
        table.clear();
    }
    // The swap makes the new table visible all at once; the old one, now in table, is freed only
    // after the guard is released, since table was declared first.
    std::unique_lock<std::shared_mutex> guard(g_lock);
    g_table.swap(table);
    return ok;
}

std::wstring translate(const std::wstring& text, const std::string& section)
{
    std::shared_lock<std::shared_mutex> guard(g_lock);
    // The section is lowered as readTable lowered the names, so callers may pass any case.
    const auto texts = g_table.find(lowerAscii(section));
    if (texts == g_table.end()) {
        return text;
    }
    const auto found = texts->second.find(text);
    return found == texts->second.end() ? text : found->second;
}

std::string sectionOf(const std::string& sourceFile)
{
    return lowerAscii(bedrock::getFileName(sourceFile, "prefix"));
}

std::wstring translateFor(const std::string& text, const std::string& sourceFile)
{
    return translate(bedrock::str2wstr(text), sectionOf(sourceFile));
}

std::wstring translateText(const std::string& text, const std::string& sourceFile)
{
    return translate(bedrock::str2wstr(text), sectionOf(sourceFile));
}

// dialogSection(172) gives "dialog172".
std::string dialogSection(int templateId) { return "dialog" + std::to_string(templateId); }

}  // namespace glossa
