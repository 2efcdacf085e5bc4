// Reading lm.pd and locating the document folder.
#include "net/ProductInfo.h"

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/Settings.h"
#include "platform/System.h"

#include <fstream>

namespace castora3 {

namespace {

constexpr std::size_t kMaxValueChars = 2047;

// Cut by characters, not bytes, so a long Chinese text never ends in half a character.
std::string cutValue(const std::string& value)
{
    std::wstring wide = bedrock::str2wstr(value);
    if (wide.size() <= kMaxValueChars) {
        return value;
    }
    wide.resize(kMaxValueChars);
    return bedrock::wstr2str(wide);
}

}  // namespace

std::string readProductInfoFrom(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    bool inInfo = false;
    for (std::string line; std::getline(in, line);) {
        line = bedrock::strTrim(line);
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);  // a byte-order mark written by an editor
        }
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[') {
            inInfo = line == "[info]";
            continue;
        }
        const auto eq = line.find('=');
        if (inInfo && eq != std::string::npos && bedrock::strTrim(line.substr(0, eq)) == key) {
            return cutValue(bedrock::strTrim(line.substr(eq + 1)));
        }
    }
    return {};
}

std::string readProductInfo(const std::string& key)
{
    return readProductInfoFrom(bedrock::getAppDir() + "/lm.pd", key);
}

std::string normaliseProductName(const std::string& title)
{
    return title == "Lumora（Quilbet）" ? std::string("Lumora+") : title;
}

std::string defaultDocDir(const std::string& productTag)
{
    const std::string tag = productTag.empty() ? settings::kDefaultProductTag : productTag;
    return plat::documentsDir() + "/" + tag;
}

std::string getDocDir()
{
    const std::string fallback = defaultDocDir(appContext().productTag);
    bedrock::mkdir(fallback);
    const std::string stored = settings::readText(settings::kDocDir, fallback);
    // An emptied setting means "not set": an empty path would put files in the current folder.
    return bedrock::strTrim(stored).empty() ? fallback : stored;
}

}  // namespace castora3
